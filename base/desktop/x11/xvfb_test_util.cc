#include "base/desktop/x11/xvfb_test_util.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace base::test {

namespace {

constexpr int kStartTimeoutMs = 30000;

} // namespace

XvfbServer::XvfbServer(pid_t pid, const std::string& display_name)
    : pid_(pid),
      display_name_(display_name)
{
    if (const char* previous = getenv("DISPLAY"))
        previous_display_ = previous;
    setenv("DISPLAY", display_name_.c_str(), 1);
}

XvfbServer::~XvfbServer()
{
    if (previous_display_)
        setenv("DISPLAY", previous_display_->c_str(), 1);
    else
        unsetenv("DISPLAY");

    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

// static
std::unique_ptr<XvfbServer> XvfbServer::start(const Size& size)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;

    const std::string screen =
        std::to_string(size.width()) + "x" + std::to_string(size.height()) + "x24";

    const pid_t pid = fork();
    if (pid == -1)
    {
        close(fds[0]);
        close(fds[1]);
        return nullptr;
    }

    if (pid == 0)
    {
        // The server writes its display number to this descriptor once it accepts clients.
        const int fd = fcntl(fds[1], F_DUPFD, 10);
        const std::string fd_text = std::to_string(fd);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "+extension", "RANDR", "+extension", "DAMAGE", "+extension",
               "XFIXES", "+extension", "XTEST", static_cast<char*>(nullptr));
        _exit(127);
    }

    close(fds[1]);

    std::string number;
    for (;;)
    {
        pollfd item = { fds[0], POLLIN, 0 };
        if (poll(&item, 1, kStartTimeoutMs) != 1)
            break;

        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number.push_back(c);
    }
    close(fds[0]);

    if (number.empty())
    {
        fprintf(stderr, "Xvfb did not start\n");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return nullptr;
    }

    return std::unique_ptr<XvfbServer>(new XvfbServer(pid, ":" + number));
}

} // namespace base::test
