#ifndef BASE_PEER_SERVER_AUTHENTICATOR_H
#define BASE_PEER_SERVER_AUTHENTICATOR_H

#include "base/crypto/big_num.h"
#include "base/crypto/key_pair.h"
#include "base/memory/local_memory.h"
#include "base/peer/authenticator.h"
#include "base/peer/login_throttle.h"
#include "base/threading/fair_work_queue.h"
#include "base/waitable_timer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace base {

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

    // Called with the account's name when a login failed after the challenge went out sealed
    // under a key from the account's password: that transcript lets the password be tested
    // offline. May be called from the destructor.
    using ExposedCallback = std::function<void(const std::string& user_name)>;

    explicit ServerAuthenticator(std::shared_ptr<TaskRunner> task_runner);
    ~ServerAuthenticator() final;

    // All before start().
    void setUserList(local_shared_ptr<UserListBase> user_list);
    // Failed proofs count there and locked logins are answered as unknown names; null for no
    // throttling.
    void setLoginThrottle(std::shared_ptr<LoginThrottle> throttle) { throttle_ = std::move(throttle); }
    // The big-number arithmetic of SRP runs in |srp_queue|, in turn with the work of other
    // sources, and its result comes back as a task, so that the thread of the channel goes on
    // serving others; null runs it right here. Work this login no longer needs leaves the queue.
    void setSrpQueue(std::shared_ptr<FairWorkQueue> srp_queue) { srp_queue_ = std::move(srp_queue); }
    // The connection came through a relay: its address is the relay's, shared by every client
    // behind it.
    void setRelayed(bool relayed) { relayed_ = relayed; }
    bool relayed() const { return relayed_; }
    // Its address completed a login lately: its SRP work goes ahead of all other, and a login
    // that this end kept waiting |service_wait_mark| or more in all, and whose peer then went
    // without answering the challenge, gave up on this end, not on its password: it counts for
    // nothing. A wrong proof answered in time still counts.
    void setKnown(bool known, std::chrono::steady_clock::duration service_wait_mark)
    {
        known_ = known;
        service_wait_mark_ = service_wait_mark;
    }
    bool known() const { return known_; }
    // The peer has said more than its hello: it named its account or was taken anonymously.
    bool pastHello() const { return internal_state_ > InternalState::READ_IDENTIFY; }
    // Its SRP arithmetic waits in the queue or runs: the login waits for this end, not its peer.
    bool waitsForSrpWork() const { return srp_ticket_ != 0; }
    // Its SRP arithmetic waits behind that of addresses without failed logins: its address has
    // failures the throttle counts and is not known.
    bool waitsForSrpWorkBehind() const
    {
        return srp_ticket_ != 0 && srp_priority_ == FairWorkQueue::Priority::BEHIND;
    }
    void setExposedCallback(ExposedCallback callback) { exposed_callback_ = std::move(callback); }
    bool setPrivateKey(const ByteArray& private_key);
    bool setAnonymousAccess(AnonymousAccess anonymous_access, uint32_t session_types);

protected:
    bool onStarted() final;
    void onReceived(const ByteArray& buffer) final;
    void onWritten() final;
    void onFinished(ErrorCode error_code) final;
    bool expectsMessage() const final;

private:
    void onClientHello(const ByteArray& buffer);
    void onIdentify(const ByteArray& buffer);
    void onServerKeyReady();
    void onClientKeyExchange(const ByteArray& buffer);
    // The held proof's turn came.
    void onProofTurn(LoginThrottle::Turn turn);
    void refuseProof();
    // Ends the login without checking its proof.
    void finishBusy();
    void tryProof();
    void onSrpKeyReady();
    void doSessionChallenge();
    void onSessionResponse(const ByteArray& buffer);
    // A failure counts only once the challenge of the tried proof went out: a login that ends
    // before, whoever ends it, was given no answer to its guess.
    void closeLoginAttempt(bool success);
    void cancelSrpWork();
    // The priority of this login's SRP work, decided here alone and kept by the queue for the
    // item: a place's "behind" is its work's.
    FairWorkQueue::Priority srpPriority() const;
    // Reports a failed login that saw a challenge sealed under the account's key, once.
    void reportExposure();

    // The numbers of one SRP exchange. Shared with the work in the SRP queue, which alone
    // touches them while it runs.
    struct SrpNumbers
    {
        BigNum N;
        BigNum g;
        BigNum v;
        BigNum s;
        BigNum b;
        BigNum B;
        BigNum A;
        // Wiped once used.
        ByteArray key;
    };

    // Runs |work| in the SRP queue (or here), then |done| on this thread unless the
    // authenticator has gone or finished meanwhile; finishes it when the queue gave the work up.
    void runSrpWork(std::function<void(SrpNumbers*)> work, void (ServerAuthenticator::*done)());

    local_shared_ptr<UserListBase> user_list_;
    std::shared_ptr<LoginThrottle> throttle_;
    // What the throttle knows this login by: the account's name (empty for a name that is no
    // account) and the peer's address.
    std::string throttle_account_;
    std::string throttle_address_;
    bool locked_at_identify_ = false;
    bool attempt_open_ = false;
    // The proof waits in the throttle's queue while this is not 0, at most for the timer.
    uint64_t hold_ticket_ = 0;
    WaitableTimer hold_timer_;
    bool proof_refused_ = false;
    // The challenge under the key of the tried proof went out.
    bool proof_answered_ = false;
    bool proof_ok_ = false;
    bool relayed_ = false;
    // The verifier is the account's own, not a decoy.
    bool account_verifier_ = false;
    // The challenge went out sealed under a key from the account's password.
    bool challenge_sealed_ = false;
    ExposedCallback exposed_callback_;
    std::shared_ptr<FairWorkQueue> srp_queue_;
    // The work of this login waiting in the queue, or 0.
    uint64_t srp_ticket_ = 0;
    // The priority that work was posted with.
    FairWorkQueue::Priority srp_priority_ = FairWorkQueue::Priority::NORMAL;
    bool known_ = false;
    std::chrono::steady_clock::duration service_wait_mark_{ 0 };
    std::shared_ptr<SrpNumbers> srp_ = std::make_shared<SrpNumbers>();
    // Expires when this object finishes or goes; the SRP work and its replies check it before
    // they compute or touch |this|.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    AnonymousAccess anonymous_access_ = AnonymousAccess::DISABLE;
    InternalState internal_state_ = InternalState::READ_CLIENT_HELLO;
    uint32_t session_types_ = 0;
    KeyPair key_pair_;
};

} // namespace base

#endif // BASE_PEER_SERVER_AUTHENTICATOR_H
