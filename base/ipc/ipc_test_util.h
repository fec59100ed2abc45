#ifndef BASE_IPC_IPC_TEST_UTIL_H
#define BASE_IPC_IPC_TEST_UTIL_H

#include "base/files/scoped_temp_dir.h"
#include "base/message_loop/message_loop.h"

#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace base {

// The helper executable that plays the other process; it sits beside the test binary.
std::filesystem::path ipcTestPeerPath();

// A started child process; the destructor kills it if it still runs.
class ChildProcess
{
public:
    explicit ChildProcess(const std::vector<std::string>& args,
                          const posix_spawn_file_actions_t* actions = nullptr);
    ~ChildProcess();

    bool isValid() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The exit code, or -1 when it did not end normally within |timeout|.
    int waitForExit(std::chrono::seconds timeout = std::chrono::seconds(30));

private:
    pid_t pid_ = -1;
};

// Runs |loop| until it quits; a hang guard quits it after |timeout| and returns false.
bool runLoopWithTimeout(MessageLoop* loop, std::chrono::seconds timeout = std::chrono::seconds(60));

// Runs |loop|, checking |condition| every few milliseconds, until it holds or |timeout| passes.
bool runLoopUntilCondition(MessageLoop* loop, const std::function<bool()>& condition,
                           std::chrono::seconds timeout = std::chrono::seconds(60));

// Runs |work| on a thread of its own while |loop| runs, as a peer on blocking sockets waits for
// the answers of a server on that loop; false when |timeout| passed first (the thread is joined
// either way).
bool runLoopBeside(MessageLoop* loop, const std::function<void()>& work,
                   std::chrono::seconds timeout = std::chrono::seconds(60));

// Polls |condition| every few milliseconds until it holds or |timeout| passes.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::seconds timeout = std::chrono::seconds(30));

// True once a socket bound at |path| listens: its file appears at bind, before connections are
// taken, so the file alone does not say a server is ready.
bool isUnixSocketListening(const std::filesystem::path& path);

} // namespace base

#endif // BASE_IPC_IPC_TEST_UTIL_H
