#ifndef BASE_PEER_CLIENT_AUTHENTICATOR_H
#define BASE_PEER_CLIENT_AUTHENTICATOR_H

#include "base/crypto/big_num.h"
#include "base/peer/authenticator.h"
#include "proto/handshake.pb.h"

#include <string>

namespace base {

// The connecting end of the handshake: to a host by SRP password, or to the router anonymously
// with its known X25519 public key (or by SRP with a router account).
class ClientAuthenticator final : public Authenticator
{
public:
    enum class InternalState
    {
        SEND_CLIENT_HELLO = 0,
        READ_SERVER_HELLO = 1,
        SEND_IDENTIFY = 2,
        READ_SERVER_KEY_EXCHANGE = 3,
        SEND_CLIENT_KEY_EXCHANGE = 4,
        READ_SESSION_CHALLENGE = 5,
        SEND_SESSION_RESPONSE = 6
    };

    explicit ClientAuthenticator(std::shared_ptr<TaskRunner> task_runner);
    ~ClientAuthenticator() final;

    // All before start().
    void setIdentify(proto::Identify identify) { identify_ = identify; }
    void setPeerPublicKey(const ByteArray& public_key) { peer_public_key_ = public_key; }
    void setUserName(std::u16string_view username) { username_ = username; }
    // Wiped from memory when replaced and when the authenticator goes.
    void setPassword(std::u16string_view password);
    void setSessionType(uint32_t session_type) { session_type_ = session_type; }

protected:
    bool onStarted() final;
    void onReceived(const ByteArray& buffer) final;
    void onWritten() final;
    bool closeMeansBusy() const final;

private:
    void sendClientHello();
    void readServerHello(const ByteArray& buffer);
    void sendIdentify();
    void readServerKeyExchange(const ByteArray& buffer);
    void sendClientKeyExchange();
    void readSessionChallenge(const ByteArray& buffer);
    void sendSessionResponse();

    InternalState internal_state_ = InternalState::SEND_CLIENT_HELLO;

    ByteArray peer_public_key_;
    std::u16string username_;
    std::u16string password_;

    BigNum N_;
    BigNum g_;
    BigNum s_;
    BigNum B_;
    BigNum a_;
    BigNum A_;
};

} // namespace base

#endif // BASE_PEER_CLIENT_AUTHENTICATOR_H
