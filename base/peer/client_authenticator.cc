/*
 * Runs the client end of the handshake as a state machine on internal_state_. Each step sets a
 * SEND_ state and sends one message, onWritten() then moves on to the state that waits for the
 * reply, and onReceived() passes the reply to the reader of that state. An SRP login goes through
 * identify and key exchange, while an anonymous one goes straight from the server hello to the
 * session challenge. The steps share session_key_ and the two IVs, which must be filled in before
 * onSessionKeyChanged() is called. A step that fails calls finish() and returns without sending
 * anything more.
 */
#include "base/peer/client_authenticator.h"

#include "base/crypto/generic_hash.h"
#include "base/crypto/key_pair.h"
#include "base/crypto/random.h"
#include "base/crypto/srp_math.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"
#include "proto/serialization.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace base {

namespace {

constexpr size_t kIvSize = 12;
constexpr size_t kSecretSize = 128;

// The client accepts only the three largest groups; a server cannot talk it down.
bool isAcceptedGroup(const std::string& number, const std::string& generator)
{
    // The length of N in bytes picks the one group to compare with: 512 bytes are 4096 bits. The
    // default branch returns, so |group| is set wherever it is read.
    const char* group;
    switch (number.size())
    {
        case 512:
            group = "4096";
            break;
        case 768:
            group = "6144";
            break;
        case 1024:
            group = "8192";
            break;
        default:
            return false;
    }

    std::optional<SrpNgPair> pair = SrpMath::pairByGroup(group);
    if (!pair.has_value())
        return false;

    // The four-iterator form of std::equal compares the lengths too, so a generator with an extra
    // leading zero byte does not match. The casts matter where char is signed: a byte 0xFF would
    // be -1 there and never equal 255.
    return std::equal(number.begin(), number.end(), pair->N.begin(), pair->N.end(),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }) &&
           std::equal(generator.begin(), generator.end(), pair->g.begin(), pair->g.end(),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

BigNum numberFromString(const std::string& bytes)
{
    return BigNum::fromBuffer(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

ByteArray byteArrayFromString(const std::string& bytes)
{
    return ByteArray(bytes.begin(), bytes.end());
}

std::string stringFromByteArray(const ByteArray& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

ClientAuthenticator::ClientAuthenticator(std::shared_ptr<TaskRunner> task_runner)
    : Authenticator(std::move(task_runner))
{
    LOG(INFO) << "Ctor";
}

ClientAuthenticator::~ClientAuthenticator()
{
    LOG(INFO) << "Dtor";
    // OPENSSL_cleanse is not optimized away, as a plain memset before the memory is freed may be.
    // It takes bytes, hence the factor: 8 characters are 16 bytes.
    OPENSSL_cleanse(password_.data(), password_.size() * sizeof(char16_t));
}

void ClientAuthenticator::setPassword(std::u16string_view password)
{
    // Wiped before the assignment, which may free the old buffer or overwrite only its front with
    // a shorter password. |password| must therefore not be a view into password_ itself.
    OPENSSL_cleanse(password_.data(), password_.size() * sizeof(char16_t));
    password_ = password;
}

bool ClientAuthenticator::onStarted()
{
    // onWritten() tells by this state which message has gone out, so it is set before the send,
    // here and in the later steps.
    internal_state_ = InternalState::SEND_CLIENT_HELLO;
    sendClientHello();
    // A failure while building the hello has finished the authentication already.
    return state() == State::PENDING;
}

void ClientAuthenticator::onReceived(const ByteArray& buffer)
{
    switch (internal_state_)
    {
        case InternalState::READ_SERVER_HELLO:
            readServerHello(buffer);
            break;

        case InternalState::READ_SERVER_KEY_EXCHANGE:
            readServerKeyExchange(buffer);
            break;

        case InternalState::READ_SESSION_CHALLENGE:
            readSessionChallenge(buffer);
            break;

        // A buffer that comes in during one of the SEND_ states is dropped, and the state stays as
        // it is.
        default:
            break;
    }
}

void ClientAuthenticator::onWritten()
{
    switch (internal_state_)
    {
        case InternalState::SEND_CLIENT_HELLO:
            LOG(INFO) << "Sended: ClientHello";
            internal_state_ = InternalState::READ_SERVER_HELLO;
            break;

        case InternalState::SEND_IDENTIFY:
            LOG(INFO) << "Sended: Identify";
            internal_state_ = InternalState::READ_SERVER_KEY_EXCHANGE;
            break;

        // ClientKeyExchange itself still goes out under the earlier key state: the server needs
        // the A inside it before it can derive the SRP key.
        case InternalState::SEND_CLIENT_KEY_EXCHANGE:
            LOG(INFO) << "Sended: ClientKeyExchange";
            internal_state_ = InternalState::READ_SESSION_CHALLENGE;

            // The server's answer can only arrive after this write, so it already meets the
            // new decryptor.
            if (!onSessionKeyChanged())
                finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
            break;

        case InternalState::SEND_SESSION_RESPONSE:
            LOG(INFO) << "Sended: SessionResponse";
            // Success is reported only once the last message is written, not when it is queued.
            finish(FROM_HERE, ErrorCode::SUCCESS);
            break;

        default:
            break;
    }
}

// An anonymous client waits in the same state but has sent no proof, so a close there does not
// count as busy.
bool ClientAuthenticator::closeMeansBusy() const
{
    // The host had the proof and neither answered it nor failed it: a wrong password gets a
    // challenge that does not open. It closes here when it could not check the proof in time.
    return identify_ == proto::IDENTIFY_SRP &&
           internal_state_ == InternalState::READ_SESSION_CHALLENGE;
}

void ClientAuthenticator::sendClientHello()
{
    // The anonymous path skips SRP, so the exchange with this public key is its only source of a
    // session key.
    if (identify_ == proto::IDENTIFY_ANONYMOUS && peer_public_key_.empty())
    {
        LOG(ERROR) << "Anonymous identification requires the peer public key";
        finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
        return;
    }

    proto::ClientHello client_hello;

    // The offer is a bit mask. ChaCha20 is always in it, AES only where the hardware speeds it up.
    uint32_t encryption = proto::ENCRYPTION_CHACHA20_POLY1305;
    if (hardwareAes())
        encryption |= proto::ENCRYPTION_AES256_GCM;

    client_hello.set_encryption(encryption);
    client_hello.set_identify(static_cast<proto::Identify>(identify_));

    if (!peer_public_key_.empty())
    {
        encrypt_iv_ = generateBuffer(kIvSize);
        if (encrypt_iv_.empty())
        {
            finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
            return;
        }

        // The pair is local and made anew for each hello. Its private half is needed only for the
        // shared secret below, and the server gets the public half to reach the same secret.
        KeyPair key_pair = KeyPair::create();
        if (!key_pair.isValid())
        {
            finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
            return;
        }

        ByteArray shared_secret = key_pair.sessionKey(peer_public_key_);
        if (shared_secret.empty())
        {
            finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
            return;
        }

        // The raw secret is hashed rather than used as the key. BLAKE2s-256 gives 32 bytes, the
        // key length of both ciphers offered above.
        GenericHash hash(GenericHash::BLAKE2s256);
        hash.addData(shared_secret);
        replaceSessionKey(hash.result());
        if (session_key_.empty())
        {
            finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
            return;
        }

        ByteArray public_key = key_pair.publicKey();
        if (public_key.empty())
        {
            finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
            return;
        }

        // Public key and IV go out together or not at all. readServerHello() relies on that when
        // it takes a non-empty session_key_ as the sign that an exchange was started.
        client_hello.set_public_key(stringFromByteArray(public_key));
        client_hello.set_iv(stringFromByteArray(encrypt_iv_));
    }

    LOG(INFO) << "Sending: ClientHello";
    sendMessage(client_hello);
}

void ClientAuthenticator::readServerHello(const ByteArray& buffer)
{
    LOG(INFO) << "Received: ServerHello";

    proto::ServerHello server_hello;
    if (!parse(buffer, &server_hello))
    {
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    LOG(INFO) << "Encryption: " << server_hello.encryption();

    // Whatever the server chose is used, offered or not.
    encryption_ = static_cast<uint32_t>(server_hello.encryption());
    // Compared as a whole value, not bit by bit: the server has to name one cipher, and both flags
    // together are refused.
    if (encryption_ != proto::ENCRYPTION_CHACHA20_POLY1305 &&
        encryption_ != proto::ENCRYPTION_AES256_GCM)
    {
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    // Each side generates the IV for the direction it sends in, so the server's IV is the one to
    // decrypt with.
    decrypt_iv_ = byteArrayFromString(server_hello.iv());

    // A client that sent a public key needs an IV back, one that sent none must get none.
    if (session_key_.empty() != decrypt_iv_.empty())
    {
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    // Done before sendIdentify(), so that the user name already travels under the X25519 key when
    // there is one.
    if (!session_key_.empty())
    {
        if (!onSessionKeyChanged())
        {
            finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
            return;
        }
    }

    // An anonymous client has nothing to send at this point; the server speaks next, with its
    // challenge.
    if (identify_ == proto::IDENTIFY_ANONYMOUS)
    {
        internal_state_ = InternalState::READ_SESSION_CHALLENGE;
    }
    else
    {
        internal_state_ = InternalState::SEND_IDENTIFY;
        sendIdentify();
    }
}

void ClientAuthenticator::sendIdentify()
{
    proto::SrpIdentify identify;
    identify.set_username(utf8FromUtf16(username_));

    LOG(INFO) << "Sending: Identify";
    sendMessage(identify);
}

void ClientAuthenticator::readServerKeyExchange(const ByteArray& buffer)
{
    LOG(INFO) << "Received: ServerKeyExchange";

    proto::SrpServerKeyExchange server_key_exchange;
    if (!parse(buffer, &server_key_exchange))
    {
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    // Only salt and B are tested for emptiness here. An empty N or generator fails in
    // isAcceptedGroup().
    if (server_key_exchange.salt().empty() || server_key_exchange.b().empty())
    {
        LOG(ERROR) << "Salt size: " << server_key_exchange.salt().size();
        LOG(ERROR) << "B size: " << server_key_exchange.b().size();
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    // Has to come before the arithmetic below, which takes N and g as the server sent them.
    if (!isAcceptedGroup(server_key_exchange.number(), server_key_exchange.generator()))
    {
        LOG(ERROR) << "Unsupported SRP group (N size: " << server_key_exchange.number().size()
                   << ")";
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    N_ = numberFromString(server_key_exchange.number());
    g_ = numberFromString(server_key_exchange.generator());
    s_ = numberFromString(server_key_exchange.salt());
    B_ = numberFromString(server_key_exchange.b());

    // The new IVs, like the new key, take effect only when onWritten() calls
    // onSessionKeyChanged().
    decrypt_iv_ = byteArrayFromString(server_key_exchange.iv());

    // The client's SRP secret, 128 random bytes or 1024 bits. It stays here, and only A, computed
    // from it, is sent.
    a_ = BigNum::fromByteArray(generateBuffer(kSecretSize));
    A_ = SrpMath::calc_A(a_, N_, g_);

    encrypt_iv_ = generateBuffer(kIvSize);

    // SRP requires the client to stop when B is a multiple of N, since the key would no longer
    // depend on the exchange as intended.
    if (!SrpMath::verify_B_mod_N(B_, N_))
    {
        LOG(ERROR) << "Invalid B or N";
        finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
        return;
    }

    BigNum u = SrpMath::calc_xy(A_, B_, N_);
    // The password enters the computation only through x, so this UTF-8 copy is wiped as soon as x
    // exists.
    std::string password = utf8FromUtf16(password_);
    BigNum x = SrpMath::calc_x(s_, username_, password);
    OPENSSL_cleanse(password.data(), password.size());
    BigNum key = SrpMath::calcClientKey(N_, B_, g_, x, a_, u);

    if (!key.isValid())
    {
        LOG(ERROR) << "Empty encryption key generated";
        finish(FROM_HERE, ErrorCode::UNKNOWN_ERROR);
        return;
    }

    // Chained onto the X25519 key when that exchange ran.
    GenericHash hash(GenericHash::BLAKE2s256);
    // The order counts: first the X25519 key, then the SRP secret. The server must hash them in
    // the same order to get the same digest. Without the earlier exchange the SRP secret is hashed
    // alone.
    if (!session_key_.empty())
        hash.addData(session_key_);
    ByteArray premaster = key.toByteArray();
    hash.addData(premaster);
    OPENSSL_cleanse(premaster.data(), premaster.size());
    // This replaces the stored key only. ClientKeyExchange is still to be sent, and the switch
    // waits for its write to complete.
    replaceSessionKey(hash.result());

    internal_state_ = InternalState::SEND_CLIENT_KEY_EXCHANGE;
    sendClientKeyExchange();
}

void ClientAuthenticator::sendClientKeyExchange()
{
    proto::SrpClientKeyExchange client_key_exchange;
    client_key_exchange.set_a(A_.toByteString());
    client_key_exchange.set_iv(stringFromByteArray(encrypt_iv_));

    LOG(INFO) << "Sending: ClientKeyExchange";
    sendMessage(client_key_exchange);
}

void ClientAuthenticator::readSessionChallenge(const ByteArray& buffer)
{
    LOG(INFO) << "Received: SessionChallenge";

    proto::SessionChallenge challenge;
    if (!parse(buffer, &challenge))
    {
        finish(FROM_HERE, ErrorCode::PROTOCOL_ERROR);
        return;
    }

    // session_types is a mask of what the server offers and session_type_ the wanted bit: an offer
    // of 6 contains type 4 but not type 1. A session_type_ of 0 matches no offer and is denied.
    if (!(challenge.session_types() & session_type_))
    {
        LOG(ERROR) << "Requested session type " << session_type_ << " not offered ("
                   << challenge.session_types() << ")";
        finish(FROM_HERE, ErrorCode::SESSION_DENIED);
        return;
    }

    setPeerVersion(challenge.version());
    peer_os_name_ = challenge.os_name();
    peer_computer_name_ = challenge.computer_name();

    LOG(INFO) << "Server Version: " << peer_version_;
    // The names are text chosen by the peer, so they go through logSafe() on their way into the
    // log.
    LOG(INFO) << "Server Name: " << logSafe(peer_computer_name_);
    LOG(INFO) << "Server OS: " << logSafe(peer_os_name_);
    LOG(INFO) << "Server CPU Cores: " << challenge.cpu_cores();

    internal_state_ = InternalState::SEND_SESSION_RESPONSE;
    sendSessionResponse();
}

void ClientAuthenticator::sendSessionResponse()
{
    proto::SessionResponse response;
    response.set_session_type(session_type_);

    // Fills the nested version message in place, inside the response.
    setLocalVersion(response.mutable_version());

    response.set_os_name(localOsName());
    response.set_computer_name(localComputerName());
    response.set_cpu_cores(localCpuCores());

    LOG(INFO) << "Sending: SessionResponse";
    sendMessage(response);
}

} // namespace base
