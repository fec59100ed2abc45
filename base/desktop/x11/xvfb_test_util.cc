#include "base/desktop/x11/xvfb_test_util.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace base::test {

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kFirstDisplay = 400;
constexpr int kDisplayRange = 500;
constexpr int kAttempts = 20;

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

    // A server killed before (a test of a lost X server) leaves its socket behind, and each one
    // left takes a display number from every later server of the machine. Removed only while
    // nothing listens on it; the probe never waits for a listener whose backlog is full.
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "/tmp/.X11-unix/X%s",
             display_name_.c_str() + 1);
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe >= 0 &&
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
        errno == ECONNREFUSED)
    {
        unlink(address.sun_path);
    }
    if (probe >= 0)
        close(probe);
}

// static
std::unique_ptr<XvfbServer> XvfbServer::start(const Size& size,
                                              const std::vector<std::string>& arguments)
{
    // Numbers far from the usual ones, each try at random: parallel tests and other servers of
    // the machine keep out of each other's way, and do not pile up on one stretch of numbers.
    std::random_device device;
    int in_use = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        const int number = kFirstDisplay + static_cast<int>(device() % kDisplayRange);
        char lock[64];
        char socket[64];
        snprintf(lock, sizeof(lock), "/tmp/.X%d-lock", number);
        snprintf(socket, sizeof(socket), "/tmp/.X11-unix/X%d", number);
        if (access(lock, F_OK) == 0 || access(socket, F_OK) == 0)
        {
            ++in_use;
            continue;
        }

        if (std::unique_ptr<XvfbServer> server = startOn(number, size, arguments))
            return server;
    }

    fprintf(stderr, "Xvfb did not start: %d of %d tries found the display in use, the others failed\n",
            in_use, kAttempts);
    return nullptr;
}

// static
std::unique_ptr<XvfbServer> XvfbServer::startOn(int number, const Size& size,
                                                const std::vector<std::string>& arguments)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
    {
        perror("Xvfb: pipe2");
        return nullptr;
    }

    char display[32];
    char screen[64];
    snprintf(display, sizeof(display), ":%d", number);
    snprintf(screen, sizeof(screen), "%dx%dx24", size.width(), size.height());

    const pid_t pid = fork();
    if (pid == -1)
    {
        perror("Xvfb: fork");
        close(fds[0]);
        close(fds[1]);
        return nullptr;
    }

    if (pid == 0)
    {
        // The server writes its display number to this descriptor once it accepts clients.
        const int fd = fcntl(fds[1], F_DUPFD, 10);
        char fd_text[16];
        snprintf(fd_text, sizeof(fd_text), "%d", fd);
        // A program that dies takes its server along.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        std::vector<const char*> argv = { "Xvfb", display, "-displayfd", fd_text, "-screen", "0",
                                          screen, "-nolisten", "tcp", "-noreset",
                                          "+extension", "RANDR", "+extension", "DAMAGE",
                                          "+extension", "XFIXES", "+extension", "XTEST" };
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        execvp("Xvfb", const_cast<char* const*>(argv.data()));
        _exit(127);
    }

    close(fds[1]);

    // The number comes once the server is ready; end of file means it gave up (taken display).
    std::string ready;
    for (;;)
    {
        pollfd item = { fds[0], POLLIN, 0 };
        if (poll(&item, 1, kStartTimeoutMs) != 1)
            break;

        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        ready.push_back(c);
    }
    close(fds[0]);

    // Another server may have raced for the same number; only a display that answers is ours
    // (the server keeps running when this first client goes: -noreset).
    Display* connection = ready == display + 1 ? XOpenDisplay(display) : nullptr;
    if (connection)
        XCloseDisplay(connection);

    if (!connection)
    {
        fprintf(stderr, "Xvfb on %s %s\n", display,
                ready.empty() ? "ended or did not answer before it was ready" : "did not let us in");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return nullptr;
    }

    return std::unique_ptr<XvfbServer>(new XvfbServer(pid, display));
}

} // namespace base::test
