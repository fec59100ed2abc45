/*
 * Starts and reaps helper processes for IPC tests, runs a message loop under a time limit and
 * polls for conditions without a loop. The loop helpers post their checks to the loop's own task
 * runner and end the run with quit(), so tasks left in the queue must do nothing once a run is
 * over.
 */
#include "base/ipc/ipc_test_util.h"

#include "base/task_runner.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace base {

std::filesystem::path ipcTestPeerPath()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ipc_test_peer";
}

ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const posix_spawn_file_actions_t* actions)
{
    // The pointers refer to the strings in args, which outlive the spawn call. The first element
    // must be the program's path, as posix_spawn does not search PATH.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0)
        pid_ = pid;
}

ChildProcess::~ChildProcess()
{
    // The guard matters: kill() with -1 would signal every process this account may signal.
    // waitpid() then collects the child so that no zombie remains.
    if (pid_ > 0)
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

int ChildProcess::waitForExit(std::chrono::seconds timeout)
{
    int status = 0;
    const bool exited = waitFor([&]() { return waitpid(pid_, &status, WNOHANG) == pid_; },
                                timeout);
    if (!exited)
        return -1;

    // The child has been collected and its id may be reused, so the destructor must not signal it.
    // After a timeout pid_ is kept and the destructor kills the child.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool runLoopWithTimeout(MessageLoop* loop, std::chrono::seconds timeout)
{
    // The guard of one run must not end a later run of the same loop.
    auto expired = std::make_shared<bool>(false);
    // The flag dies when this function returns, so a delayed task that runs afterwards cannot lock
    // it and leaves the loop alone.
    std::weak_ptr<bool> guard = expired;
    loop->taskRunner()->postDelayedTask([loop, guard]()
    {
        if (std::shared_ptr<bool> flag = guard.lock())
        {
            *flag = true;
            loop->quit();
        }
    }, timeout);
    loop->run();
    return !*expired;
}

bool runLoopBeside(MessageLoop* loop, const std::function<void()>& work,
                   std::chrono::seconds timeout)
{
    std::atomic<bool> done = false;
    std::thread thread([&]()
    {
        work();
        done = true;
    });
    const bool ran = runLoopUntilCondition(loop, [&]() { return done.load(); }, timeout);
    // The thread uses this frame's variables by reference, so it must end before the return; work
    // that does not finish blocks here even after the timeout.
    thread.join();
    return ran;
}

bool runLoopUntilCondition(MessageLoop* loop, const std::function<bool()>& condition,
                           std::chrono::seconds timeout)
{
    if (condition())
        return true;

    // Shared with the checks still queued when the run ends, which then do nothing.
    struct State
    {
        std::function<bool()> condition;
        std::chrono::steady_clock::time_point deadline;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    state->condition = condition;
    state->deadline = std::chrono::steady_clock::now() + timeout;

    std::shared_ptr<TaskRunner> runner = loop->taskRunner();
    // The function posts itself again, so it lives behind a shared pointer and captures itself
    // weakly; a strong capture would form a cycle and leak. The queued task holds the strong
    // reference.
    auto check = std::make_shared<std::function<void()>>();
    *check = [loop, runner, state, weak_check = std::weak_ptr<std::function<void()>>(check)]()
    {
        if (state->done)
            return;
        if (state->condition() || std::chrono::steady_clock::now() > state->deadline)
        {
            state->done = true;
            loop->quit();
            return;
        }
        if (auto next = weak_check.lock())
            runner->postDelayedTask([next]() { (*next)(); }, std::chrono::milliseconds(2));
    };
    runner->postTask([check]() { (*check)(); });
    loop->run();
    // Something else may have quit the loop, in which case a check is still queued; this makes it
    // return early.
    state->done = true;
    return condition();
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        // The condition is tested before the deadline, so it is tried at least once even with a
        // timeout of zero.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool isUnixSocketListening(const std::filesystem::path& path)
{
    // Columns: Num RefCount Protocol Flags Type St Inode Path; listening sockets carry
    // __SO_ACCEPTCON (0x10000) in their flags.
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string num, ref_count, protocol, flags, type, state, inode, socket_path;
        // Sockets without a name have no Path column, so the last extraction fails and the row is
        // skipped.
        if (!(fields >> num >> ref_count >> protocol >> flags >> type >> state >> inode >> socket_path))
            continue;
        if (socket_path == path.string() && (std::stoul(flags, nullptr, 16) & 0x10000) != 0)
            return true;
    }
    return false;
}

} // namespace base
