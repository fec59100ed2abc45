#ifndef BASE_PEER_SERVER_AUTHENTICATOR_MANAGER_H
#define BASE_PEER_SERVER_AUTHENTICATOR_MANAGER_H

#include "base/memory/byte_array.h"
#include "base/memory/local_memory.h"
#include "base/peer/server_authenticator.h"
#include "base/version.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace base {

class NetworkChannel;
class TaskRunner;
class LoginThrottle;
class UserListBase;

// Runs one ServerAuthenticator for every accepted channel, any number side by side, and hands
// each authenticated channel to its delegate. Failed authentications are dropped silently.
// Lives on the thread of |task_runner| (an ASIO loop).
class ServerAuthenticatorManager
{
public:
    struct SessionInfo
    {
        std::unique_ptr<NetworkChannel> channel;
        Version version;
        std::string os_name;
        std::string computer_name;
        std::string user_name;
        uint32_t session_type = 0;
    };

    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        // |session_info.channel| is paused, without listener, with the session's ciphers.
        virtual void onNewSession(SessionInfo&& session_info) = 0;
    };

    // Connections still authenticating at once; more are closed at once with a log line, so
    // silent connections cannot pile up until the 60-second limit of each.
    static constexpr size_t kMaxPendingAuthentications = 64;

    // |delegate| must outlive the manager.
    ServerAuthenticatorManager(std::shared_ptr<TaskRunner> task_runner, Delegate* delegate);
    ~ServerAuthenticatorManager();

    ServerAuthenticatorManager(const ServerAuthenticatorManager&) = delete;
    ServerAuthenticatorManager& operator=(const ServerAuthenticatorManager&) = delete;

    // Settings reach only authentications started afterwards.
    void setUserList(local_shared_ptr<UserListBase> user_list);
    void setPrivateKey(const ByteArray& private_key);
    void setAnonymousAccess(ServerAuthenticator::AnonymousAccess anonymous_access,
                            uint32_t session_types);

    void addNewChannel(std::unique_ptr<NetworkChannel> channel);

    // Seam for tests: the time limit of every authentication started afterwards.
    void setTimeoutForTesting(std::chrono::milliseconds timeout) { timeout_ = timeout; }

private:
    void onComplete();

    std::shared_ptr<TaskRunner> task_runner_;
    local_shared_ptr<UserListBase> user_list_;
    std::shared_ptr<LoginThrottle> login_throttle_;
    std::vector<std::unique_ptr<ServerAuthenticator>> pending_;
    ByteArray private_key_;
    ServerAuthenticator::AnonymousAccess anonymous_access_ =
        ServerAuthenticator::AnonymousAccess::DISABLE;
    uint32_t anonymous_session_types_ = 0;
    Delegate* delegate_;
    std::chrono::milliseconds timeout_ = Authenticator::kTimeout;
};

} // namespace base

#endif // BASE_PEER_SERVER_AUTHENTICATOR_MANAGER_H
