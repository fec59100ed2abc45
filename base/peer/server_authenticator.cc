#include "base/peer/server_authenticator.h"

#include "base/crypto/generic_hash.h"
#include "base/crypto/random.h"
#include "base/crypto/srp_math.h"
#include "base/logging.h"
#include "base/peer/login_throttle.h"
#include "base/peer/user_list_base.h"
#include "base/strings/string_util.h"
#include "base/task_runner.h"
#include "base/strings/unicode.h"
#include "base/threading/fair_work_queue.h"
#include "proto/handshake.pb.h"
#include "proto/serialization.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <bit>

namespace base {

namespace {

// A held proof must be answered before the handshake's own deadline cuts the connection, which
// would look like a stalled peer and cost its address a place.
static_assert(LoginThrottle::kMaxHold + Authenticator::kStepTimeout <= Authenticator::kServerTimeout);

constexpr size_t kIvSize = 12;
constexpr size_t kSecretSize = 128;
constexpr size_t kSeedKeySize = 64;

// Decoys must look like a real account, and every account this system creates uses this group.
constexpr char kDecoyGroup[] = "4096";

std::string encryptionToString(uint32_t mask)
{
    std::string result;
    if (mask & proto::ENCRYPTION_CHACHA20_POLY1305)
        result = proto::Encryption_Name(proto::ENCRYPTION_CHACHA20_POLY1305);
    if (mask & proto::ENCRYPTION_AES256_GCM)
    {
        if (!result.empty())
            result += " | ";
        result += proto::Encryption_Name(proto::ENCRYPTION_AES256_GCM);
    }
    if (result.empty())
        result = std::to_string(mask);
    return result;
}

std::string identifyToString(int identify)
{
    if (proto::Identify_IsValid(identify))
        return proto::Identify_Name(static_cast<proto::Identify>(identify));
    return std::to_string(identify);
}

ByteArray byteArrayFromString(const std::string& bytes)
{
    return ByteArray(bytes.begin(), bytes.end());
}

std::string stringFromByteArray(const ByteArray& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A verifier for a name that has no account: a keyed hash of the seed key and the name,
// stretched over the width of N and reduced mod N. Stable for a name while the seed key stays.
BigNum decoyVerifier(const ByteArray& seed_key, std::string_view user_name, const BigNum& N)
{
    const size_t width = static_cast<size_t>(BN_num_bytes(N.get())) + 64;
    ByteArray stream;
    for (uint32_t block = 0; stream.size() < width; ++block)
    {
        GenericHash hash(GenericHash::BLAKE2b512);
        hash.addData(seed_key);
        hash.addData("decoy verifier");
        hash.addData(user_name);
        hash.addData(&block, sizeof(block));
        const ByteArray part = hash.result();
        stream.insert(stream.end(), part.begin(), part.end());
    }

    BigNum value = BigNum::fromByteArray(stream);
    BigNum v = BigNum::create();
    BigNum::Context ctx = BigNum::Context::create();
    if (!value.isValid() || !v.isValid() || !ctx.isValid() ||
        !BN_nnmod(v.get(), value.get(), N.get(), ctx.get()))
    {
        return BigNum();
    }
    return v;
}

BigNum numberFromSpan(std::span<const uint8_t> bytes)
{
    return BigNum::fromBuffer(bytes);
}

} // namespace

ServerAuthenticator::ServerAuthenticator(std::shared_ptr<TaskRunner> task_runner)
    : Authenticator(std::move(task_runner)),
      hold_timer_(WaitableTimer::REPEATED, taskRunner())
{
    LOG(INFO) << "Ctor";
}

ServerAuthenticator::~ServerAuthenticator()
{
    LOG(INFO) << "Dtor";
    cancelSrpWork();
    closeLoginAttempt(false);
    // Dropped while the peer held the challenge: as good a transcript as a failed login.
    reportExposure();
}

void ServerAuthenticator::setUserList(local_shared_ptr<UserListBase> user_list)
{
    user_list_ = std::move(user_list);
}

bool ServerAuthenticator::setPrivateKey(const ByteArray& private_key)
{
    if (state() != State::STOPPED)
        return false;

    if (private_key.empty())
    {
        LOG(ERROR) << "An empty private key is not valid";
        return false;
    }

    KeyPair key_pair = KeyPair::fromPrivateKey(private_key);
    if (!key_pair.isValid())
    {
        LOG(ERROR) << "Failed to load private key. Perhaps the key is incorrect";
        return false;
    }

    ByteArray iv = generateBuffer(kIvSize);
    if (iv.empty())
    {
        LOG(ERROR) << "An empty IV is not valid";
        return false;
    }

    key_pair_ = std::move(key_pair);
    encrypt_iv_ = std::move(iv);
    return true;
}

bool ServerAuthenticator::setAnonymousAccess(AnonymousAccess anonymous_access,
                                             uint32_t session_types)
{
    if (state() != State::STOPPED)
        return false;

    if (anonymous_access == AnonymousAccess::ENABLE)
    {
        if (!key_pair_.isValid())
        {
            LOG(ERROR) << "When anonymous access is enabled, a private key must be installed";
            return false;
        }

        if (!session_types)
        {
            LOG(ERROR) << "When anonymous access is enabled, there must be at least one "
                       << "session for anonymous access";
            return false;
        }

        session_types_ = session_types;
    }
    else
    {
        session_types_ = 0;
    }

    anonymous_access_ = anonymous_access;
    return true;
}

bool ServerAuthenticator::onStarted()
{
    internal_state_ = InternalState::READ_CLIENT_HELLO;

    if (anonymous_access_ == AnonymousAccess::ENABLE)
    {
        if (!key_pair_.isValid() || !session_types_)
        {
            finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
            return false;
        }
    }
    else if (session_types_)
    {
        finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
        return false;
    }

    return true;
}

void ServerAuthenticator::onReceived(const ByteArray& buffer)
{
    switch (internal_state_)
    {
        case InternalState::READ_CLIENT_HELLO:
            onClientHello(buffer);
            break;

        case InternalState::READ_IDENTIFY:
            onIdentify(buffer);
            break;

        case InternalState::READ_CLIENT_KEY_EXCHANGE:
            onClientKeyExchange(buffer);
            break;

        case InternalState::READ_SESSION_RESPONSE:
            onSessionResponse(buffer);
            break;

        default:
            break;
    }
}

void ServerAuthenticator::onWritten()
{
    switch (internal_state_)
    {
        case InternalState::SEND_SERVER_HELLO:
        {
            LOG(INFO) << "Sended: ServerHello";

            // The client's next message can only come after this write, under the new keys.
            if (!session_key_.empty())
            {
                if (!onSessionKeyChanged())
                {
                    finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
                    return;
                }
            }

            if (identify_ == proto::IDENTIFY_SRP)
            {
                internal_state_ = InternalState::READ_IDENTIFY;
            }
            else
            {
                internal_state_ = InternalState::SEND_SESSION_CHALLENGE;
                doSessionChallenge();
            }
        }
        break;

        case InternalState::SEND_SERVER_KEY_EXCHANGE:
            LOG(INFO) << "Sended: ServerKeyExchange";
            internal_state_ = InternalState::READ_CLIENT_KEY_EXCHANGE;
            break;

        case InternalState::SEND_SESSION_CHALLENGE:
            LOG(INFO) << "Sended: SessionChallenge";
            internal_state_ = InternalState::READ_SESSION_RESPONSE;
            break;

        default:
            break;
    }
}

void ServerAuthenticator::onFinished(ErrorCode /* error_code */)
{
    // Nothing queued for this login is computed any more.
    alive_.reset();
    cancelSrpWork();

    // Also at the step deadline of an unanswered challenge: the failure counts, and the name
    // and address are free for the next attempt, at once.
    closeLoginAttempt(proof_ok_);
    reportExposure();
}

bool ServerAuthenticator::expectsMessage() const
{
    switch (internal_state_)
    {
        case InternalState::READ_CLIENT_HELLO:
        case InternalState::READ_IDENTIFY:
        case InternalState::READ_CLIENT_KEY_EXCHANGE:
        case InternalState::READ_SESSION_RESPONSE:
            return true;

        default:
            return false;
    }
}

void ServerAuthenticator::cancelSrpWork()
{
    if (!srp_ticket_)
        return;
    srp_queue_->cancel(srp_ticket_);
    srp_ticket_ = 0;
}

void ServerAuthenticator::reportExposure()
{
    if (!challenge_sealed_ || proof_ok_)
        return;
    challenge_sealed_ = false;

    LOG(WARNING) << "Failed login of '" << logSafe(user_name_) << "' from " << throttle_address_
                 << " after the challenge under its password";
    if (exposed_callback_)
        exposed_callback_(user_name_);
}

void ServerAuthenticator::closeLoginAttempt(bool success)
{
    hold_timer_.stop();
    if (hold_ticket_)
    {
        const uint64_t ticket = hold_ticket_;
        hold_ticket_ = 0;
        throttle_->dropHold(ticket);
    }

    if (!attempt_open_)
        return;
    attempt_open_ = false;
    // The owner's client gives up on a service that kept it waiting, often just as the challenge
    // goes out: that does not make his address a guesser's.
    const auto now = std::chrono::steady_clock::now();
    const bool gave_up_on_service = known_ && !proof_ok_ &&
        (now - startTime()) - peerWaited(now) >= service_wait_mark_;
    if (success || (proof_answered_ && !gave_up_on_service))
        throttle_->finishAttempt(throttle_account_, throttle_address_, success);
    else
        throttle_->abandonAttempt(throttle_account_, throttle_address_);
}

void ServerAuthenticator::onClientHello(const ByteArray& buffer)
{
    LOG(INFO) << "Received: ClientHello";

    proto::ClientHello client_hello;
    if (!parse(buffer, &client_hello))
    {
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    LOG(INFO) << "Encryption: " << encryptionToString(client_hello.encryption());
    LOG(INFO) << "Identify: " << identifyToString(client_hello.identify());

    if (!(client_hello.encryption() &
          (proto::ENCRYPTION_CHACHA20_POLY1305 | proto::ENCRYPTION_AES256_GCM)))
    {
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    identify_ = static_cast<uint32_t>(client_hello.identify());
    switch (identify_)
    {
        case proto::IDENTIFY_SRP:
            break;

        case proto::IDENTIFY_ANONYMOUS:
            if (anonymous_access_ != AnonymousAccess::ENABLE)
            {
                finish(FROM_HERE, ErrorCode::ACCESS_DENIED);
                return;
            }
            break;

        default:
            finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
            return;
    }

    proto::ServerHello server_hello;

    if (key_pair_.isValid())
    {
        decrypt_iv_ = byteArrayFromString(client_hello.iv());
        const ByteArray peer_public_key = byteArrayFromString(client_hello.public_key());

        if (peer_public_key.empty() != decrypt_iv_.empty())
        {
            finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
            return;
        }

        if (!peer_public_key.empty())
        {
            ByteArray shared_secret = key_pair_.sessionKey(peer_public_key);
            if (shared_secret.empty())
            {
                finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
                return;
            }

            GenericHash hash(GenericHash::BLAKE2s256);
            hash.addData(shared_secret);
            replaceSessionKey(hash.result());
            if (session_key_.empty())
            {
                finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
                return;
            }

            server_hello.set_iv(stringFromByteArray(encrypt_iv_));
        }
    }

    // Without the X25519 key nothing would ever seal an anonymous session: refuse it rather
    // than run one in the clear.
    if (identify_ == proto::IDENTIFY_ANONYMOUS && session_key_.empty())
    {
        LOG(ERROR) << "Anonymous client without public key and IV";
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    if ((client_hello.encryption() & proto::ENCRYPTION_AES256_GCM) && hardwareAes())
    {
        LOG(INFO) << "Both sides have hardware support AES. Using AES256 GCM";
        encryption_ = proto::ENCRYPTION_AES256_GCM;
    }
    else
    {
        LOG(INFO) << "Using ChaCha20+Poly1305";
        encryption_ = proto::ENCRYPTION_CHACHA20_POLY1305;
    }

    internal_state_ = InternalState::SEND_SERVER_HELLO;
    server_hello.set_encryption(static_cast<proto::Encryption>(encryption_));

    LOG(INFO) << "Sending: ServerHello";
    sendMessage(server_hello);
}

void ServerAuthenticator::onIdentify(const ByteArray& buffer)
{
    LOG(INFO) << "Received: Identify";

    proto::SrpIdentify identify;
    if (!parse(buffer, &identify))
    {
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    user_name_ = identify.username();
    if (user_name_.empty())
    {
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    LOG(INFO) << "Username: '" << logSafe(user_name_) << "'";

    const std::u16string username = utf16FromUtf8(user_name_);

    User user;
    ByteArray seed_key;
    if (user_list_)
    {
        user = user_list_->find(username);
        seed_key = user_list_->seedKey();
    }
    else
    {
        LOG(ERROR) << "UserList is nullptr";
    }

    if (seed_key.empty())
        seed_key = generateBuffer(kSeedKeySize);

    const bool user_complete = user.isValid();
    if (user_complete)
    {
        LOG(INFO) << "User '" << logSafe(user_name_) << "' found (enabled: "
                  << ((user.flags & User::ENABLED) != 0) << ")";
    }
    else
    {
        LOG(INFO) << "User '" << logSafe(user_name_) << "' NOT found";
    }

    const bool is_account = user_complete && (user.flags & User::ENABLED);
    throttle_account_ = is_account ? user_name_ : std::string();
    throttle_address_ = utf8FromUtf16(peerAddress());
    if (relayed_)
        throttle_address_ = LoginThrottle::relayedSource(throttle_address_, throttle_account_);
    const bool locked = throttle_ && throttle_->isLocked(throttle_account_, throttle_address_);
    if (locked)
    {
        LOG(WARNING) << "Login of '" << logSafe(user_name_) << "' from " << throttle_address_
                     << " is locked after failed logins";
    }
    locked_at_identify_ = locked;

    SrpNumbers* srp = srp_.get();
    bool account_numbers = false;
    session_types_ = 0;
    if (is_account)
    {
        std::optional<SrpNgPair> pair = SrpMath::pairByGroup(user.group);
        if (pair.has_value())
        {
            srp->N = numberFromSpan(pair->N);
            srp->g = numberFromSpan(pair->g);
            srp->s = BigNum::fromByteArray(user.salt);
            account_numbers = true;

            // A locked account keeps its group and salt, so the lock does not tell that the
            // name is an account; only the verifier is a decoy.
            if (!locked)
            {
                srp->v = BigNum::fromByteArray(user.verifier);
                session_types_ = user.sessions;
            }
        }
        else
        {
            LOG(ERROR) << "User '" << logSafe(user_name_) << "' has an invalid SRP group";
        }
    }
    const bool use_decoy = !account_numbers || locked;
    account_verifier_ = !use_decoy;

    if (!account_numbers)
    {
        // Values of an account nobody can log in to; the same name always gets the same salt
        // while the seed key stays, so repeated attempts reveal nothing.
        std::optional<SrpNgPair> pair = SrpMath::pairByGroup(kDecoyGroup);
        DCHECK(pair.has_value());
        srp->N = numberFromSpan(pair->N);
        srp->g = numberFromSpan(pair->g);

        GenericHash hash(GenericHash::BLAKE2b512);
        hash.addData(seed_key);
        hash.addData(user_name_);
        srp->s = BigNum::fromByteArray(hash.result());
    }

    internal_state_ = InternalState::SEND_SERVER_KEY_EXCHANGE;

    runSrpWork([use_decoy, seed_key = std::move(seed_key), name = user_name_](SrpNumbers* srp)
    {
        // No exponentiation for the decoy: a decoy that cost one more than a real account
        // would tell unknown names by the time of the answer. Only B, which hides v, goes on
        // the wire.
        if (use_decoy)
            srp->v = decoyVerifier(seed_key, name, srp->N);

        srp->b = BigNum::fromByteArray(generateBuffer(kSecretSize));
        srp->B = SrpMath::calc_B(srp->b, srp->N, srp->g, srp->v);
    }, &ServerAuthenticator::onServerKeyReady);
}

void ServerAuthenticator::onServerKeyReady()
{
    const SrpNumbers& srp = *srp_;
    if (!srp.N.isValid() || !srp.g.isValid() || !srp.s.isValid() || !srp.B.isValid())
    {
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    encrypt_iv_ = generateBuffer(kIvSize);

    proto::SrpServerKeyExchange server_key_exchange;
    server_key_exchange.set_number(srp.N.toByteString());
    server_key_exchange.set_generator(srp.g.toByteString());
    server_key_exchange.set_salt(srp.s.toByteString());
    server_key_exchange.set_b(srp.B.toByteString());
    server_key_exchange.set_iv(stringFromByteArray(encrypt_iv_));

    LOG(INFO) << "Sending: ServerKeyExchange";
    sendMessage(server_key_exchange);
}

void ServerAuthenticator::onClientKeyExchange(const ByteArray& buffer)
{
    LOG(INFO) << "Received: ClientKeyExchange";

    proto::SrpClientKeyExchange client_key_exchange;
    if (!parse(buffer, &client_key_exchange))
    {
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    srp_->A = BigNum::fromByteArray(byteArrayFromString(client_key_exchange.a()));
    decrypt_iv_ = byteArrayFromString(client_key_exchange.iv());

    if (!srp_->A.isValid() || decrypt_iv_.empty())
    {
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    if (encryption_ != proto::ENCRYPTION_CHACHA20_POLY1305 &&
        encryption_ != proto::ENCRYPTION_AES256_GCM)
    {
        finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
        return;
    }

    internal_state_ = InternalState::SEND_SESSION_CHALLENGE;

    // The attempt counts from here, whatever the peer does next. A login locked since its name
    // arrived already has decoy values, and counts for nothing.
    if (throttle_ && !locked_at_identify_)
    {
        attempt_open_ = throttle_->startAttempt(throttle_account_, throttle_address_);
        if (!attempt_open_)
        {
            // Other logins of this name or address are open: a legitimate user who logs in
            // several times at once waits for his turn rather than being told he is wrong.
            hold_ticket_ = throttle_->holdAttempt(
                throttle_account_, throttle_address_,
                [this](LoginThrottle::Turn turn) { onProofTurn(turn); });
            if (hold_ticket_)
            {
                LOG(INFO) << "Proof for '" << logSafe(user_name_) << "' from "
                          << throttle_address_ << " held until an open login ends";
                // The turn may come with time alone (the cap of a one-time password frees up),
                // and the wait ends after kMaxHold.
                hold_timer_.start(std::chrono::seconds(1), [this]() { throttle_->expireHolds(); });
                return;
            }
            if (!throttle_->isLocked(throttle_account_, throttle_address_))
            {
                // No room to wait in: the proof is not checked, and so not answered as wrong.
                finishBusy();
                return;
            }
            refuseProof();
        }
    }

    tryProof();
}

void ServerAuthenticator::onProofTurn(LoginThrottle::Turn turn)
{
    hold_ticket_ = 0;
    hold_timer_.stop();
    attempt_open_ = turn == LoginThrottle::Turn::TRIED;
    if (turn == LoginThrottle::Turn::LOCKED)
        refuseProof();

    // The turn comes from inside the throttle, maybe while another login finishes: go on from
    // a task of this object's own.
    taskRunner()->postTask([this, turn, alive = std::weak_ptr<char>(alive_)]()
    {
        if (alive.expired() || state() != State::PENDING)
            return;
        if (turn == LoginThrottle::Turn::BUSY)
            finishBusy();
        else
            tryProof();
    });
}

void ServerAuthenticator::finishBusy()
{
    // The client takes a close at this step for a busy host; a challenge under a key no
    // password gives would tell it that its password is wrong.
    LOG(WARNING) << "Proof for '" << logSafe(user_name_) << "' from " << throttle_address_
                 << " not checked: too many logins of this name and address at once";
    finish(FROM_HERE, ErrorCode::HOST_BUSY);
}

void ServerAuthenticator::refuseProof()
{
    proof_refused_ = true;
    LOG(WARNING) << "Proof for '" << logSafe(user_name_) << "' from " << throttle_address_
                 << " not tried: its source is locked";
}

void ServerAuthenticator::tryProof()
{
    runSrpWork([](SrpNumbers* srp)
    {
        if (!SrpMath::verify_A_mod_N(srp->A, srp->N))
        {
            LOG(ERROR) << "SrpMath::verify_A_mod_N failed";
            return;
        }

        BigNum u = SrpMath::calc_xy(srp->A, srp->B, srp->N);
        BigNum server_key = SrpMath::calcServerKey(srp->A, srp->v, u, srp->b, srp->N);
        srp->key = server_key.toByteArray();
    }, &ServerAuthenticator::onSrpKeyReady);
}

void ServerAuthenticator::onSrpKeyReady()
{
    ByteArray srp_key = std::move(srp_->key);
    if (srp_key.empty())
    {
        finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
        return;
    }

    // A peer that has gone while its proof waited never reads the challenge: the login ends
    // unanswered, and counts for nothing.
    if (peerHasClosed())
    {
        OPENSSL_cleanse(srp_key.data(), srp_key.size());
        LOG(INFO) << "The peer closed before its challenge";
        finish(FROM_HERE, ErrorCode::NETWORK_ERROR);
        return;
    }

    // A proof that may not be tried gets a key no password gives: it fails like a wrong one.
    if (proof_refused_)
    {
        OPENSSL_cleanse(srp_key.data(), srp_key.size());
        srp_key = generateBuffer(srp_key.size());
    }

    // From here on the peer holds a transcript that tests passwords against the account's.
    challenge_sealed_ = account_verifier_ && !proof_refused_;
    proof_answered_ = true;

    GenericHash hash(GenericHash::BLAKE2s256);
    if (!session_key_.empty())
        hash.addData(session_key_);
    hash.addData(srp_key);
    OPENSSL_cleanse(srp_key.data(), srp_key.size());
    replaceSessionKey(hash.result());

    if (!onSessionKeyChanged())
    {
        finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
        return;
    }

    doSessionChallenge();
}

void ServerAuthenticator::runSrpWork(std::function<void(SrpNumbers*)> work,
                                     void (ServerAuthenticator::*done)())
{
    if (!srp_queue_)
    {
        work(srp_.get());
        (this->*done)();
        return;
    }

    // The work of one address waits its turn behind that of others, each address taking turns,
    // that of a known address before all, and that of an address with failed logins behind all
    // work of addresses without; by the handshake's deadline it is no longer wanted.
    DCHECK(!srp_ticket_);
    srp_priority_ = srpPriority();
    srp_ticket_ = srp_queue_->post(
        throttle_address_, deadline(),
        [work = std::move(work), srp = srp_, reply_runner = taskRunner(),
         alive = std::weak_ptr<char>(alive_), this, done](bool run)
    {
        // The connection went while the work waited: nothing to compute, nobody to answer.
        if (alive.expired())
            return;
        if (run)
            work(srp.get());

        reply_runner->postTask([alive, this, done, run]()
        {
            // Both checks on this object's own thread: it may have gone, or finished on a
            // time-out, while the work ran.
            if (alive.expired() || state() != State::PENDING)
                return;
            srp_ticket_ = 0;
            if (!run)
            {
                LOG(WARNING) << "Login from " << throttle_address_
                             << " dropped: too much SRP work queued";
                finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
                return;
            }
            (this->*done)();
        });
    }, srp_priority_);
}

FairWorkQueue::Priority ServerAuthenticator::srpPriority() const
{
    if (known_)
        return FairWorkQueue::Priority::AHEAD;
    if (throttle_ && throttle_->hasFailures(throttle_address_))
        return FairWorkQueue::Priority::BEHIND;
    return FairWorkQueue::Priority::NORMAL;
}

void ServerAuthenticator::doSessionChallenge()
{
    proto::SessionChallenge session_challenge;
    session_challenge.set_session_types(session_types_);
    setLocalVersion(session_challenge.mutable_version());
    session_challenge.set_os_name(localOsName());
    session_challenge.set_computer_name(localComputerName());
    session_challenge.set_cpu_cores(localCpuCores());

    LOG(INFO) << "Sending: SessionChallenge";
    sendMessage(session_challenge);
}

void ServerAuthenticator::onSessionResponse(const ByteArray& buffer)
{
    LOG(INFO) << "Received: SessionResponse";

    // It opened under the session key: the password was right.
    proof_ok_ = true;

    proto::SessionResponse session_response;
    if (!parse(buffer, &session_response))
    {
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    setPeerVersion(session_response.version());
    peer_os_name_ = session_response.os_name();
    peer_computer_name_ = session_response.computer_name();

    LOG(INFO) << "Client Session Type: " << session_response.session_type();
    LOG(INFO) << "Client Version: " << peer_version_;
    LOG(INFO) << "Client Name: " << logSafe(peer_computer_name_);
    LOG(INFO) << "Client OS: " << logSafe(peer_os_name_);
    LOG(INFO) << "Client CPU Cores: " << session_response.cpu_cores();

    if (std::popcount(session_response.session_type()) != 1)
    {
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    session_type_ = session_response.session_type();
    if (session_type_ & session_types_)
        finish(FROM_HERE, ErrorCode::SUCCESS);
    else
        finish(FROM_HERE, ErrorCode::SESSION_DENIED);
}

} // namespace base
