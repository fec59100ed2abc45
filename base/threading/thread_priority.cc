#include "base/threading/thread_priority.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>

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

std::vector<pid_t> processThreadIds()
{
    std::vector<pid_t> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        const std::string name = entry.path().filename().string();
        pid_t id = 0;
        const auto [end, result] = std::from_chars(name.data(), name.data() + name.size(), id);
        if (result == std::errc() && end == name.data() + name.size())
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace base
