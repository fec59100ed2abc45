#include "common/clipboard/x_server_test_util.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

#include <X11/Xlib.h>

namespace common {

TestXServer::~TestXServer()
{
    stop();
    restoreDisplay();
}

bool TestXServer::start()
{
    // Displays of other X servers on this machine may be reachable under low numbers even when
    // their lock files are not visible here; a random high number whose server shows our own
    // screen size is ours for sure.
    std::mt19937 random(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const int number = 300 + static_cast<int>(random() % 600);
        const int width = 320 + static_cast<int>(random() % 200);
        if (launch(number, width))
            return true;
    }
    return false;
}

bool TestXServer::launch(int number, int width)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;

    std::string display = ":";
    display += std::to_string(number);
    const std::string screen = std::to_string(width) + "x240x24";

    pid_ = fork();
    if (pid_ == 0)
    {
        close(fds[0]);
        if (!freopen("/dev/null", "w", stderr))
            _exit(127);
        const std::string fd = std::to_string(fds[1]);
        // With a display given, -displayfd only tells when the server accepts connections.
        execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
               screen.c_str(), "-nolisten", "tcp", "-noreset", "+extension", "XFIXES",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);

    char buffer[16] = {};
    const ssize_t size = pid_ > 0 ? read(fds[0], buffer, sizeof(buffer) - 1) : -1;
    close(fds[0]);
    if (size <= 0)
    {
        stop();
        return false;
    }

    Display* connection = XOpenDisplay(display.c_str());
    const bool ours = connection && DisplayWidth(connection, DefaultScreen(connection)) == width;
    if (connection)
        XCloseDisplay(connection);
    if (!ours)
    {
        stop();
        return false;
    }

    display_ = display;
    const char* saved = getenv("DISPLAY");
    had_display_ = saved != nullptr;
    saved_display_ = saved ? saved : "";
    setenv("DISPLAY", display_.c_str(), 1);
    display_set_ = true;
    return true;
}

void TestXServer::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void TestXServer::restoreDisplay()
{
    if (!display_set_)
        return;
    if (had_display_)
        setenv("DISPLAY", saved_display_.c_str(), 1);
    else
        unsetenv("DISPLAY");
    display_set_ = false;
}

} // namespace common
