#include "host/desktop_test_util.h"

#include "base/task_runner.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace host {

namespace {

bool serverReady(const std::string& display_name, pid_t pid)
{
    for (int i = 0; i < 1000; ++i)
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return false; // Exited: the number was taken.

        if (Display* display = XOpenDisplay(display_name.c_str()))
        {
            XCloseDisplay(display);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TestXServer::TestXServer(int width, int height)
{
    const std::string screen =
        std::to_string(width) + "x" + std::to_string(height) + "x24";

    for (int number = 140 + (getpid() % 200); number < 140 + (getpid() % 200) + 60; ++number)
    {
        if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            continue;

        const std::string name = ":" + std::to_string(number);
        const pid_t pid = fork();
        if (pid < 0)
            return;

        if (pid == 0)
        {
            int null_fd = open("/dev/null", O_RDWR);
            if (null_fd >= 0)
            {
                dup2(null_fd, STDOUT_FILENO);
                dup2(null_fd, STDERR_FILENO);
            }
            execlp("Xvfb", "Xvfb", name.c_str(), "-noreset", "-screen", "0", screen.c_str(), "-nolisten",
                   "tcp", "+extension", "RANDR", "+extension", "XTEST", "+extension", "DAMAGE",
                   "+extension", "XFIXES", static_cast<char*>(nullptr));
            _exit(127);
        }

        if (serverReady(name, pid))
        {
            pid_ = pid;
            display_ = name;
            if (const char* old = getenv("DISPLAY"))
            {
                had_display_ = true;
                old_display_ = old;
            }
            setenv("DISPLAY", name.c_str(), 1);
            return;
        }

        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

TestXServer::~TestXServer()
{
    if (pid_ <= 0)
        return;

    if (had_display_)
        setenv("DISPLAY", old_display_.c_str(), 1);
    else
        unsetenv("DISPLAY");

    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

bool runLoopUntilQuit(base::MessageLoop* loop, std::chrono::seconds timeout)
{
    auto expired = std::make_shared<bool>(false);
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

bool runLoopUntil(base::MessageLoop* loop, const std::function<bool()>& condition,
                  std::chrono::seconds timeout)
{
    if (condition())
        return true;

    // Checked between tasks: a short repeating poll on the loop itself, which ends with this call.
    std::shared_ptr<base::TaskRunner> runner = loop->taskRunner();
    std::shared_ptr<std::function<void()>> poll = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weak_poll = poll;
    *poll = [loop, condition, runner, weak_poll]()
    {
        if (condition())
        {
            loop->quit();
            return;
        }
        if (weak_poll.expired())
            return;
        runner->postDelayedTask([weak_poll]()
        {
            if (std::shared_ptr<std::function<void()>> next = weak_poll.lock())
                (*next)();
        }, std::chrono::milliseconds(5));
    };
    runner->postTask([weak_poll]()
    {
        if (std::shared_ptr<std::function<void()>> next = weak_poll.lock())
            (*next)();
    });

    const bool finished = runLoopUntilQuit(loop, timeout);
    return finished && condition();
}

} // namespace host
