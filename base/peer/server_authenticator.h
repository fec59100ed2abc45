#ifndef BASE_PEER_SERVER_AUTHENTICATOR_H
#define BASE_PEER_SERVER_AUTHENTICATOR_H

#include "base/crypto/big_num.h"
#include "base/crypto/key_pair.h"
#include "base/memory/local_memory.h"
#include "base/peer/authenticator.h"

namespace base {

class LoginThrottle;

class UserListBase;

// The accepting end of the handshake: checks the SRP proof against the user list (answering
// unknown names with decoy values), or, with a private key, takes anonymous X25519 clients.
class ServerAuthenticator final : public Authenticator
{
public:
    enum class AnonymousAccess
    {
        ENABLE = 0,
        DISABLE = 1
    };

    enum class InternalState
    {
        READ_CLIENT_HELLO = 0,
        SEND_SERVER_HELLO = 1,
        READ_IDENTIFY = 2,
        SEND_SERVER_KEY_EXCHANGE = 3,
        READ_CLIENT_KEY_EXCHANGE = 4,
        SEND_SESSION_CHALLENGE = 5,
        READ_SESSION_RESPONSE = 6
    };

    explicit ServerAuthenticator(std::shared_ptr<TaskRunner> task_runner);
    ~ServerAuthenticator() final;

    // All before start().
    void setUserList(local_shared_ptr<UserListBase> user_list);
    // Locked names are answered as unknown ones; null for no throttling.
    void setLoginThrottle(std::shared_ptr<LoginThrottle> throttle) { throttle_ = std::move(throttle); }
    bool setPrivateKey(const ByteArray& private_key);
    bool setAnonymousAccess(AnonymousAccess anonymous_access, uint32_t session_types);

protected:
    bool onStarted() final;
    void onReceived(const ByteArray& buffer) final;
    void onWritten() final;

private:
    void onClientHello(const ByteArray& buffer);
    void onIdentify(const ByteArray& buffer);
    void onClientKeyExchange(const ByteArray& buffer);
    void doSessionChallenge();
    void onSessionResponse(const ByteArray& buffer);
    ByteArray createSrpKey();

    local_shared_ptr<UserListBase> user_list_;
    std::shared_ptr<LoginThrottle> throttle_;
    AnonymousAccess anonymous_access_ = AnonymousAccess::DISABLE;
    InternalState internal_state_ = InternalState::READ_CLIENT_HELLO;
    uint32_t session_types_ = 0;
    KeyPair key_pair_;

    BigNum N_;
    BigNum g_;
    BigNum v_;
    BigNum s_;
    BigNum b_;
    BigNum B_;
    BigNum A_;
};

} // namespace base

#endif // BASE_PEER_SERVER_AUTHENTICATOR_H
