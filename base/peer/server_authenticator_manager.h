#ifndef BASE_PEER_SERVER_AUTHENTICATOR_MANAGER_H
#define BASE_PEER_SERVER_AUTHENTICATOR_MANAGER_H

#include "base/memory/byte_array.h"
#include "base/memory/local_memory.h"
#include "base/peer/server_authenticator.h"
#include "base/threading/thread.h"
#include "base/version.h"

#include <chrono>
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
        // A failed login of |user_name| saw a challenge sealed under a key from the account's
        // password (see ServerAuthenticator::ExposedCallback).
        virtual void onPasswordExposed(const std::string& /* user_name */) {}
    };

    // Connections still authenticating at once, in all and from one address. A new connection
    // beyond either limit takes the place of the oldest one (of that address, or of all) that
    // has not sent a whole message yet; only when every one has, the new one is closed.
    static constexpr size_t kMaxPending = 512;
    static constexpr size_t kMaxPendingPerAddress = 16;
    // A peer that has not sent its first whole message by then is dropped: it costs a place
    // and a socket for seconds, not for the whole time limit of a handshake.
    static constexpr std::chrono::milliseconds kFirstMessageTimeout{ 5000 };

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

    // Seams for tests: the time limits of every authentication started afterwards.
    void setTimeoutForTesting(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    void setFirstMessageTimeoutForTesting(std::chrono::milliseconds timeout)
    {
        first_message_timeout_ = timeout;
    }

    size_t pendingCount() const { return pending_.size(); }
    // Proofs waiting for their turn in the login throttle.
    size_t heldCount() const;

private:
    void onComplete();
    // Makes room for one more connection from |address|; false when there is none to make.
    bool makeRoom(const std::u16string& address);
    // Drops the oldest pending authentication from |address| (from any when null) that has
    // not received a whole message; false when there is none.
    bool dropOldestSilent(const std::u16string* address);
    // Relayed connections all carry the relay's address: when its share is full, the oldest
    // of them goes for the new one, whatever step it is in.
    void makeRelayedRoom(const std::u16string& relay_address);

    std::shared_ptr<TaskRunner> task_runner_;
    // The SRP arithmetic of every handshake, away from the thread that serves sessions.
    Thread srp_thread_;
    local_shared_ptr<UserListBase> user_list_;
    std::shared_ptr<LoginThrottle> login_throttle_;
    std::vector<std::unique_ptr<ServerAuthenticator>> pending_;
    ByteArray private_key_;
    ServerAuthenticator::AnonymousAccess anonymous_access_ =
        ServerAuthenticator::AnonymousAccess::DISABLE;
    uint32_t anonymous_session_types_ = 0;
    Delegate* delegate_;
    std::chrono::milliseconds timeout_ = Authenticator::kTimeout;
    std::chrono::milliseconds first_message_timeout_ = kFirstMessageTimeout;
};

} // namespace base

#endif // BASE_PEER_SERVER_AUTHENTICATOR_MANAGER_H
