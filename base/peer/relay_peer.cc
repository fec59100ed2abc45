/*
 * Makes a connection through a relay: connects to the address in the offer, sends a hello that
 * seals the offer's secret for the relay's key, and hands the socket to the delegate as a channel.
 * Each step starts the next from its completion handler on the message loop, under one deadline
 * for them all. is_finished_ ends the sequence, so the delegate hears of success or failure at
 * most once. A peer has to be created on a thread whose current message loop is an ASIO one.
 */
#include "base/peer/relay_peer.h"

#include "base/crypto/generic_hash.h"
#include "base/crypto/key_pair.h"
#include "base/crypto/message_encryptor_openssl.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/net/network_channel.h"
#include "base/strings/string_util.h"
#include "proto/relay_peer.pb.h"
#include "proto/serialization.h"

#include <asio/connect.hpp>
#include <asio/write.hpp>

#include <endian.h>

#include <array>

namespace base {

namespace {

asio::io_context& currentIoContext()
{
    MessageLoop* loop = MessageLoop::current();
    CHECK(loop);
    CHECK(loop->type() == MessageLoop::TYPE_ASIO);
    return loop->pumpAsio()->ioContext();
}

} // namespace

// The handlers hold only a weak reference to alive_, which contains the pointer to this peer, so
// they can tell that it is gone without keeping it alive.
RelayPeer::RelayPeer()
    : io_context_(currentIoContext()),
      socket_(io_context_),
      resolver_(io_context_),
      timer_(io_context_),
      alive_(std::make_shared<RelayPeer*>(this))
{
    LOG(INFO) << "Ctor";
}

RelayPeer::~RelayPeer()
{
    LOG(INFO) << "Dtor";

    *alive_ = nullptr;
    delegate_ = nullptr;

    // Cancelling does not drop handlers: they still run from the loop later, and one already
    // queued may carry success instead of operation_aborted. That is why alive_ is cleared above
    // and the error code alone would not do.
    std::error_code ignored;
    timer_.cancel();
    resolver_.cancel();
    socket_.cancel(ignored);
    socket_.close(ignored);
}

void RelayPeer::start(const proto::ConnectionOffer& offer, Delegate* delegate,
                      std::chrono::milliseconds timeout)
{
    delegate_ = delegate;
    offer_ = offer;

    // The offer names any address: one that never answers must not hold a connection for the
    // minutes the system would keep trying.
    timer_.expires_after(timeout);
    timer_.async_wait([alive = std::weak_ptr<RelayPeer*>(alive_)](const std::error_code& error_code)
    {
        std::shared_ptr<RelayPeer*> self_holder = alive.lock();
        if (!self_holder || !*self_holder || error_code == asio::error::operation_aborted)
            return;
        (*self_holder)->onErrorOccurred(FROM_HERE, asio::error::timed_out);
    });

    const proto::RelayCredentials& relay = offer_.relay();
    // An empty result is not reported here but in onConnected(), so the delegate is never called
    // from inside start().
    message_ = authenticationMessage(relay.key(), relay.secret());

    LOG(INFO) << "Start resolving for " << logSafe(relay.host()) << ":" << relay.port();

    resolver_.async_resolve(relay.host(), std::to_string(relay.port()),
        [alive = std::weak_ptr<RelayPeer*>(alive_)](
            const std::error_code& error_code,
            const asio::ip::tcp::resolver::results_type& endpoints)
    {
        std::shared_ptr<RelayPeer*> self_holder = alive.lock();
        if (!self_holder || !*self_holder || error_code == asio::error::operation_aborted)
            return;

        RelayPeer* self = *self_holder;
        if (error_code)
        {
            self->onErrorOccurred(FROM_HERE, error_code);
            return;
        }

        LOG(INFO) << "Start connecting...";

        asio::async_connect(self->socket_, endpoints,
            [alive](const std::error_code& error_code, const asio::ip::tcp::endpoint&)
        {
            std::shared_ptr<RelayPeer*> self_holder = alive.lock();
            if (!self_holder || !*self_holder || error_code == asio::error::operation_aborted)
                return;

            if (error_code)
            {
                (*self_holder)->onErrorOccurred(FROM_HERE, error_code);
                return;
            }

            LOG(INFO) << "Connected";
            (*self_holder)->onConnected();
        });
    });
}

// static
ByteArray RelayPeer::authenticationMessage(const proto::RelayKey& key, const std::string& secret)
{
    // Each check that fails logs its reason and returns an empty array, which onConnected() treats
    // as an error.
    if (key.type() != proto::RelayKey::TYPE_X25519)
    {
        LOG(ERROR) << "Unsupported key type: " << key.type();
        return {};
    }

    if (key.encryption() != proto::RelayKey::ENCRYPTION_CHACHA20_POLY1305)
    {
        LOG(ERROR) << "Unsupported encryption type: " << key.encryption();
        return {};
    }

    if (key.public_key().empty())
    {
        LOG(ERROR) << "Empty public key";
        return {};
    }

    if (key.iv().empty())
    {
        LOG(ERROR) << "Empty IV";
        return {};
    }

    if (secret.empty())
    {
        LOG(ERROR) << "Empty secret";
        return {};
    }

    // Each hello gets a fresh key pair: the IV comes with the relay's key and may repeat, and
    // ChaCha20-Poly1305 must not encrypt twice under the same key and IV.
    KeyPair key_pair = KeyPair::create();
    if (!key_pair.isValid())
    {
        LOG(ERROR) << "KeyPair::create failed";
        return {};
    }

    const ByteArray session_key =
        key_pair.sessionKey(ByteArray(key.public_key().begin(), key.public_key().end()));
    if (session_key.empty())
    {
        LOG(ERROR) << "Failed to create session key";
        return {};
    }

    // Hashing turns the raw X25519 result into a uniform key of 32 bytes, the size the cipher
    // takes. The relay has to repeat this step to open the hello.
    GenericHash hash(GenericHash::BLAKE2s256);
    hash.addData(session_key);
    const ByteArray encrypt_key = hash.result();

    std::unique_ptr<MessageEncryptor> encryptor = MessageEncryptorOpenssl::createForChaCha20Poly1305(
        encrypt_key, ByteArray(key.iv().begin(), key.iv().end()));
    if (!encryptor)
    {
        LOG(ERROR) << "createForChaCha20Poly1305 failed";
        return {};
    }

    std::string sealed;
    sealed.resize(encryptor->encryptedDataSize(secret.size()));
    if (!encryptor->encrypt(reinterpret_cast<const uint8_t*>(secret.data()), secret.size(),
                            reinterpret_cast<uint8_t*>(sealed.data())))
    {
        LOG(ERROR) << "encrypt failed";
        return {};
    }

    const ByteArray public_key = key_pair.publicKey();

    // The public key travels in the clear, because the relay needs it, together with the private
    // key that key_id names, to derive the key for the sealed data.
    proto::PeerToRelay message;
    message.set_key_id(key.key_id());
    message.set_public_key(public_key.data(), public_key.size());
    message.set_data(std::move(sealed));

    return serialize(message);
}

void RelayPeer::onConnected()
{
    if (is_finished_)
        return;

    if (message_.empty())
    {
        onErrorOccurred(FROM_HERE, std::error_code());
        return;
    }

    // Kept in a member because the write only refers to its buffers, which must stay valid until
    // the handler runs. In network byte order a message of 80 bytes is announced as 00 00 00 50,
    // and onWritten() then expects 84 bytes in all.
    message_size_ = htobe32(static_cast<uint32_t>(message_.size()));

    // The length and the hello leave in one write.
    const std::array<asio::const_buffer, 2> buffers = {
        asio::buffer(&message_size_, sizeof(message_size_)), asio::buffer(message_) };

    asio::async_write(socket_, buffers,
        [alive = std::weak_ptr<RelayPeer*>(alive_)](const std::error_code& error_code,
                                                    size_t bytes_transferred)
    {
        std::shared_ptr<RelayPeer*> self = alive.lock();
        if (self && *self && error_code != asio::error::operation_aborted)
            (*self)->onWritten(error_code, bytes_transferred);
    });
}

void RelayPeer::onWritten(const std::error_code& error_code, size_t bytes_transferred)
{
    if (is_finished_)
        return;

    if (error_code)
    {
        onErrorOccurred(FROM_HERE, error_code);
        return;
    }

    if (bytes_transferred != sizeof(message_size_) + message_.size())
    {
        onErrorOccurred(FROM_HERE, asio::error::message_size);
        return;
    }

    // A timer handler that is already queued can no longer be cancelled; this flag makes it return
    // without reporting a timeout.
    is_finished_ = true;
    timer_.cancel();

    if (!delegate_)
    {
        LOG(WARNING) << "Invalid delegate";
        return;
    }

    // The channel takes the socket over, so destroying this peer afterwards does not close the
    // connection.
    auto channel = std::make_unique<NetworkChannel>(std::move(socket_));
    channel->setHostId(offer_.host_data().host_id());
    // Ready means that the hello was written, not that the relay accepted it: no reply is read
    // here, so a refusal shows only on the channel.
    delegate_->onRelayConnectionReady(std::move(channel));
}

void RelayPeer::onErrorOccurred(const Location& location, const std::error_code& error_code)
{
    // Once only: completions already queued when the time ran out find the peer finished.
    if (is_finished_)
        return;

    LOG(ERROR) << "Failed to connect to relay server: " << error_code.message() << " ("
               << location.toString() << ")";

    is_finished_ = true;
    std::error_code ignored;
    timer_.cancel();
    resolver_.cancel();
    socket_.cancel(ignored);
    socket_.close(ignored);

    // The delegate is called last: neither this method nor its callers touch the peer afterwards,
    // so it may be destroyed from inside the callback.
    if (delegate_)
        delegate_->onRelayConnectionError();
    else
        LOG(WARNING) << "Invalid delegate";
}

} // namespace base
