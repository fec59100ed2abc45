#ifndef HOST_UI_USER_SESSION_AGENT_PROXY_H
#define HOST_UI_USER_SESSION_AGENT_PROXY_H

#include "host/ui/user_session_agent.h"

#include <memory>

namespace base {
class TaskRunner;
} // namespace base

namespace host {

// The user-interface thread's handle on the agent: every call runs on the IO thread, in order.
// Destroying the proxy stops the agent there.
class UserSessionAgentProxy
{
public:
    UserSessionAgentProxy(std::shared_ptr<base::TaskRunner> io_task_runner,
                          std::unique_ptr<UserSessionAgent> agent);
    ~UserSessionAgentProxy();

    void start();
    void stop();
    void updateCredentials(proto::internal::CredentialsRequest::Type request_type);
    void killClient(uint32_t id);
    void connectConfirmation(uint32_t id, bool accept);
    void setVoiceChat(bool enable);
    void setMouseLock(bool enable);
    void setKeyboardLock(bool enable);
    void setPause(bool enable);
    void sendTextChat(const proto::TextChat& text_chat);

private:
    class Impl;
    std::shared_ptr<Impl> impl_;

    UserSessionAgentProxy(const UserSessionAgentProxy&) = delete;
    UserSessionAgentProxy& operator=(const UserSessionAgentProxy&) = delete;
};

} // namespace host

#endif // HOST_UI_USER_SESSION_AGENT_PROXY_H
