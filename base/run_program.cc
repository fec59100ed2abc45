/*
 * Starts a program with its standard output tied to a pipe, reads that pipe to the end, then
 * collects the exit status. The order matters: waiting first could hang once the child fills the
 * pipe.
 */
#include "base/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace base {

bool runProgram(const std::vector<std::string>& args, int* exit_code, std::string* output)
{
    if (args.empty() || args[0].empty())
    {
        errno = EINVAL;
        return false;
    }

    // posix_spawnp wants writable char pointers, so they point into a copy that must outlive the
    // call.
    std::vector<std::string> argv_storage = args;
    std::vector<char*> argv;
    for (std::string& arg : argv_storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int fds[2];
    // Both ends close on exec; the copy dup2 makes as standard output does not.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this copy is open, read() would not report the end.
    close(fds[1]);
    if (error != 0)
    {
        close(fds[0]);
        // Set after close(), which may change errno.
        errno = error;
        return false;
    }

    std::string text;
    char buffer[4096];
    ssize_t size;
    while ((size = read(fds[0], buffer, sizeof(buffer))) != 0)
    {
        if (size < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        text.append(buffer, static_cast<size_t>(size));
    }
    close(fds[0]);

    // A child killed by signal 9 gives 128 + 9 = 137.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR)
            return false;
    }
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (output)
        *output = std::move(text);
    return true;
}

} // namespace base
