/*
 * Moves calls meant for the agent over to the IO thread. Each request method wraps its arguments
 * in a function and gives it to Impl::run(), which posts itself when called from another thread
 * and otherwise calls the agent directly. Impl is shared between the proxy and the posted tasks,
 * so a task still in the queue finds it alive after the proxy has gone. stop() takes the same
 * path, and after it the agent is null and later calls do nothing.
 */
#include "host/ui/user_session_agent_proxy.h"

#include "base/logging.h"
#include "base/task_runner.h"

#include <functional>

namespace host {

class UserSessionAgentProxy::Impl final : public std::enable_shared_from_this<Impl>
{
public:
    Impl(std::shared_ptr<base::TaskRunner> io_task_runner, std::unique_ptr<UserSessionAgent> agent)
        : io_task_runner_(std::move(io_task_runner)),
          agent_(std::move(agent))
    {
        DCHECK(io_task_runner_);
    }

    ~Impl()
    {
        // The last reference may go on any thread; the agent belongs to the IO thread.
        if (agent_ && !io_task_runner_->belongsToCurrentThread())
            io_task_runner_->deleteSoon(std::move(agent_));
    }

    // Runs |call| with the agent on the IO thread, provided the agent still exists then.
    void run(std::function<void(UserSessionAgent*)> call)
    {
        if (!io_task_runner_->belongsToCurrentThread())
        {
            io_task_runner_->postTask(
                [self = shared_from_this(), call = std::move(call)]() mutable {
                    // Back on the IO thread the check above is false, so this second pass reaches
                    // the agent.
                    self->run(std::move(call));
                });
            return;
        }
        if (agent_)
            call(agent_.get());
    }

    void stop()
    {
        if (!io_task_runner_->belongsToCurrentThread())
        {
            io_task_runner_->postTask([self = shared_from_this()]() { self->stop(); });
            return;
        }
        // Deletes the agent on its own thread; the destructor then finds nothing left to hand
        // over.
        agent_.reset();
    }

private:
    std::shared_ptr<base::TaskRunner> io_task_runner_;
    // Apart from the constructor and destructor, touched only on the IO thread, so it needs no
    // lock.
    std::unique_ptr<UserSessionAgent> agent_;
};

// shared_from_this() in run() and stop() needs Impl to be owned by a shared_ptr, hence
// make_shared.
UserSessionAgentProxy::UserSessionAgentProxy(std::shared_ptr<base::TaskRunner> io_task_runner,
                                             std::unique_ptr<UserSessionAgent> agent)
    : impl_(std::make_shared<Impl>(std::move(io_task_runner), std::move(agent)))
{
}

UserSessionAgentProxy::~UserSessionAgentProxy()
{
    stop();
}

void UserSessionAgentProxy::start()
{
    impl_->run([](UserSessionAgent* agent) { agent->start(); });
}

void UserSessionAgentProxy::stop()
{
    impl_->stop();
}

void UserSessionAgentProxy::updateCredentials(proto::internal::CredentialsRequest::Type type)
{
    impl_->run([type](UserSessionAgent* agent) { agent->updateCredentials(type); });
}

void UserSessionAgentProxy::killClient(uint32_t id)
{
    impl_->run([id](UserSessionAgent* agent) { agent->killClient(id); });
}

void UserSessionAgentProxy::connectConfirmation(uint32_t id, bool accept)
{
    impl_->run([id, accept](UserSessionAgent* agent) { agent->connectConfirmation(id, accept); });
}

void UserSessionAgentProxy::setVoiceChat(bool enable)
{
    impl_->run([enable](UserSessionAgent* agent) { agent->setVoiceChat(enable); });
}

void UserSessionAgentProxy::setMouseLock(bool enable)
{
    impl_->run([enable](UserSessionAgent* agent) { agent->setMouseLock(enable); });
}

void UserSessionAgentProxy::setKeyboardLock(bool enable)
{
    impl_->run([enable](UserSessionAgent* agent) { agent->setKeyboardLock(enable); });
}

void UserSessionAgentProxy::setPause(bool enable)
{
    impl_->run([enable](UserSessionAgent* agent) { agent->setPause(enable); });
}

void UserSessionAgentProxy::sendTextChat(const proto::TextChat& text_chat)
{
    // Captured by value: the caller's message may be gone by the time the call runs.
    impl_->run([text_chat](UserSessionAgent* agent) { agent->sendTextChat(text_chat); });
}

} // namespace host
