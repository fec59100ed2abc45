#ifndef BASE_THREADING_THREAD_PRIORITY_H
#define BASE_THREADING_THREAD_PRIORITY_H

#include <sys/types.h>

#include <optional>
#include <vector>

namespace base {

// The scheduling priority (nice, -20 to 19) of thread |thread_id| of this process; nothing when
// it cannot be read or the id names no thread (0 or less).
std::optional<int> threadNice(pid_t thread_id);

// Sets the nice of thread |thread_id| of this process, kept within -20 to 19. False when the
// system refuses (raising it needs root or an allowance of RLIMIT_NICE) or the id names no thread.
bool setThreadNice(pid_t thread_id, int nice);

// The ids of this process's threads, in ascending order. A thread takes the nice of the thread
// that starts it: those a raised thread started are found among the ones new since.
std::vector<pid_t> processThreadIds();

} // namespace base

#endif // BASE_THREADING_THREAD_PRIORITY_H
