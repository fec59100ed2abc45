/*
 * Gives desktop tests an X server for the life of an object, and two ways to run a message loop
 * that cannot hang. runLoopUntil() posts a poll to the loop and then relies on runLoopUntilQuit()
 * for the running and the time limit, so either the condition or the timeout ends it.
 */
#include "host/desktop_test_util.h"

#include "base/desktop/x11/xvfb_test_util.h"
#include "base/task_runner.h"


#include <memory>
#include <thread>

namespace host {

TestXServer::TestXServer(int width, int height, const std::vector<std::string>& arguments)
    : server_(base::test::XvfbServer::start(base::Size(width, height), arguments))
{
}

TestXServer::~TestXServer() = default;

const std::string& TestXServer::display() const
{
    // Static because a reference to it is returned.
    static const std::string kNone;
    return server_ ? server_->displayName() : kNone;
}

pid_t TestXServer::pid() const
{
    return server_ ? server_->pid() : -1;
}

bool runLoopUntilQuit(base::MessageLoop* loop, std::chrono::seconds timeout)
{
    auto expired = std::make_shared<bool>(false);
    // The delayed task can outlive this call. Once the flag is gone the lock fails, so a late
    // timeout does not quit a later run of the loop.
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
    // The function captures itself weakly: a shared capture would be a cycle and never be freed.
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
    // Asked again because other code may have quit the loop before the condition held.
    return finished && condition();
}

} // namespace host
