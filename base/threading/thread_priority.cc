#include "base/threading/thread_priority.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

namespace base {

namespace {

constexpr int kHighestNice = -20;
constexpr int kLowestNice = 19;

} // namespace

std::optional<int> threadNice(pid_t thread_id)
{
    // 0 would name the calling thread.
    if (thread_id <= 0)
        return std::nullopt;
    // -1 is a nice value as well as the error: errno tells them apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread_id));
    if (nice == -1 && errno != 0)
        return std::nullopt;
    return nice;
}

bool setThreadNice(pid_t thread_id, int nice)
{
    if (thread_id <= 0)
        return false;
    // On Linux a thread has a nice value of its own, set through its thread id.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(thread_id),
                       std::clamp(nice, kHighestNice, kLowestNice)) == 0;
}

} // namespace base
