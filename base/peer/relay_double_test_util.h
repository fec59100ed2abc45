/*
 * Runs a small relay on a loopback port and a thread of its own, so that tests can drive a real
 * client against it. A test takes the port and key, or a ready offer, from the object. Each
 * accepted connection passes through readHello() and onHello(), then is refused, waits for its
 * partner or is joined to it by a pair of forward() loops. Connections are handled on the relay
 * thread; the test thread learns of them through stats(), guarded by a mutex.
 */
#ifndef BASE_PEER_RELAY_DOUBLE_TEST_UTIL_H
#define BASE_PEER_RELAY_DOUBLE_TEST_UTIL_H

#include "base/crypto/generic_hash.h"
#include "base/crypto/key_pair.h"
#include "base/crypto/message_decryptor_openssl.h"
#include "base/crypto/random.h"
#include "base/memory/byte_array.h"
#include "proto/relay_peer.pb.h"
#include "proto/router_peer.pb.h"
#include "proto/serialization.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <endian.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace base {

inline constexpr uint32_t kRelayKeyId = 7;

// The relay server, outside the system: reads the hello, opens the secret with its private key,
// joins the two connections that present the same secret and forwards bytes both ways. A hello
// it cannot open is answered by closing the connection, without a word.
class RelayDouble
{
public:
    RelayDouble()
        : key_pair_(KeyPair::create()),
          iv_(generateBuffer(12)),
          acceptor_(io_context_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        // The accept must be pending before the thread starts: run() returns at once when the
        // context has no work, and nothing would be served.
        doAccept();
        thread_ = std::thread([this]() { io_context_.run(); });
    }

    ~RelayDouble()
    {
        asio::post(io_context_, [this]()
        {
            std::error_code ignored;
            acceptor_.close(ignored);
            waiting_.clear();
            for (auto& session : sessions_)
                session->socket.close(ignored);
        });
        io_context_.stop();
        // Handlers reach the members through this, so the thread has to end before any member is
        // destroyed.
        thread_.join();
    }

    uint16_t port() const { return acceptor_.local_endpoint().port(); }

    proto::RelayKey relayKey() const
    {
        proto::RelayKey key;
        key.set_key_id(kRelayKeyId);
        key.set_type(proto::RelayKey::TYPE_X25519);
        key.set_encryption(proto::RelayKey::ENCRYPTION_CHACHA20_POLY1305);
        const ByteArray public_key = key_pair_.publicKey();
        key.set_public_key(public_key.data(), public_key.size());
        key.set_iv(iv_.data(), iv_.size());
        return key;
    }

    proto::ConnectionOffer offer(const std::string& secret, uint64_t host_id = 0) const
    {
        proto::ConnectionOffer offer;
        proto::RelayCredentials* relay = offer.mutable_relay();
        relay->set_host("127.0.0.1");
        relay->set_port(port());
        *relay->mutable_key() = relayKey();
        relay->set_secret(secret);
        if (host_id)
            offer.mutable_host_data()->set_host_id(host_id);
        return offer;
    }

    // The secret sealed in |hello|, or nothing when it does not open.
    std::optional<std::string> openHello(const proto::PeerToRelay& hello) const
    {
        if (hello.key_id() != kRelayKeyId)
            return std::nullopt;

        // The relay's private key and the peer's public key give the same shared secret that
        // RelayPeer computes from the opposite halves, so hashing it yields the key the hello was
        // sealed with.
        const ByteArray shared = key_pair_.sessionKey(
            ByteArray(hello.public_key().begin(), hello.public_key().end()));
        if (shared.empty())
            return std::nullopt;

        GenericHash hash(GenericHash::BLAKE2s256);
        hash.addData(shared);
        std::unique_ptr<MessageDecryptor> decryptor =
            MessageDecryptorOpenssl::createForChaCha20Poly1305(hash.result(), iv_);

        const std::string& data = hello.data();
        std::string secret(decryptor->decryptedDataSize(data.size()), '\0');
        if (data.size() <= 16 ||
            !decryptor->decrypt(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                reinterpret_cast<uint8_t*>(secret.data())))
        {
            return std::nullopt;
        }
        return secret;
    }

    // A connection counts as silent when its length never arrives whole, and as refused when its
    // length or hello is rejected. One that breaks off inside the hello body is in neither, though
    // its length is recorded. Two peers that meet add one to paired, not two.
    struct Stats
    {
        std::vector<uint32_t> hello_lengths;
        int refused = 0;
        int silent = 0;
        int paired = 0;
        // Every byte forwarded between paired peers, both directions.
        ByteArray forwarded;
    };

    Stats stats() const
    {
        std::lock_guard lock(stats_lock_);
        return stats_;
    }

private:
    // The targets of the asynchronous reads live here, and each handler holds a shared pointer to
    // the session, so the buffers outlast the operations that fill them.
    struct Session
    {
        explicit Session(asio::ip::tcp::socket&& socket) : socket(std::move(socket)) {}

        asio::ip::tcp::socket socket;
        uint32_t length = 0;
        ByteArray hello;
        std::array<uint8_t, 16384> buffer;
        std::shared_ptr<Session> other;
    };

    void doAccept()
    {
        acceptor_.async_accept([this](const std::error_code& error_code,
                                      asio::ip::tcp::socket socket)
        {
            if (error_code)
                return;
            auto session = std::make_shared<Session>(std::move(socket));
            sessions_.push_back(session);
            readHello(session);
            doAccept();
        });
    }

    void readHello(const std::shared_ptr<Session>& session)
    {
        asio::async_read(session->socket, asio::buffer(&session->length, 4),
            [this, session](const std::error_code& error_code, size_t)
        {
            if (error_code)
            {
                std::lock_guard lock(stats_lock_);
                ++stats_.silent;
                return;
            }

            const uint32_t length = be32toh(session->length);
            {
                std::lock_guard lock(stats_lock_);
                stats_.hello_lengths.push_back(length);
            }
            // The bound keeps a peer's number from deciding how much memory is allocated below.
            // The length is big endian: 00 00 01 00 means 256 and passes, 00 00 10 01 means 4097
            // and is refused.
            if (!length || length > 4096)
            {
                refuse(session);
                return;
            }

            session->hello.resize(length);
            asio::async_read(session->socket, asio::buffer(session->hello),
                [this, session](const std::error_code& error_code, size_t)
            {
                if (error_code)
                    return;
                onHello(session);
            });
        });
    }

    void onHello(const std::shared_ptr<Session>& session)
    {
        proto::PeerToRelay hello;
        std::optional<std::string> secret;
        if (parse(session->hello, &hello))
            secret = openHello(hello);
        if (!secret)
        {
            refuse(session);
            return;
        }

        // The first peer with a secret is stored, and nothing is read from it meanwhile; the
        // second takes it out of the map and the two are joined. A third with the same secret
        // would therefore wait as a first one again.
        auto it = waiting_.find(*secret);
        if (it == waiting_.end())
        {
            waiting_.emplace(*secret, session);
            return;
        }

        std::shared_ptr<Session> first = it->second;
        waiting_.erase(it);
        {
            std::lock_guard lock(stats_lock_);
            ++stats_.paired;
        }
        forward(first, session);
        forward(session, first);
    }

    // Takes stats_lock_ itself, so callers must not hold it: the mutex is not recursive. The count
    // goes up before the socket closes, so a test that sees the connection end finds it counted.
    void refuse(const std::shared_ptr<Session>& session)
    {
        {
            std::lock_guard lock(stats_lock_);
            ++stats_.refused;
        }
        std::error_code ignored;
        session->socket.close(ignored);
    }

    // Reads one chunk of at most 16384 bytes, writes it out and only then reads again, which keeps
    // the buffer untouched during the write and lets a slow receiver hold back the sender.
    void forward(const std::shared_ptr<Session>& from, const std::shared_ptr<Session>& to)
    {
        from->socket.async_read_some(asio::buffer(from->buffer),
            [this, from, to](const std::error_code& error_code, size_t size)
        {
            std::error_code ignored;
            if (error_code)
            {
                // Only the sending half is shut: the partner sees the end of the stream, yet what
                // it still sends can flow the other way.
                to->socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                return;
            }
            {
                // Recorded before it is passed on, so bytes a test has received are already in
                // stats().
                std::lock_guard lock(stats_lock_);
                stats_.forwarded.insert(stats_.forwarded.end(), from->buffer.begin(),
                                        from->buffer.begin() + size);
            }
            asio::async_write(to->socket, asio::buffer(from->buffer.data(), size),
                [this, from, to](const std::error_code& error_code, size_t)
            {
                if (!error_code)
                    forward(from, to);
            });
        });
    }

    KeyPair key_pair_;
    const ByteArray iv_;
    // Declared before the acceptor and the sessions so that it is destroyed after them: their
    // sockets belong to it.
    asio::io_context io_context_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;

    // Relay thread only.
    std::vector<std::shared_ptr<Session>> sessions_;
    std::map<std::string, std::shared_ptr<Session>> waiting_;

    mutable std::mutex stats_lock_;
    Stats stats_;
};

} // namespace base

#endif // BASE_PEER_RELAY_DOUBLE_TEST_UTIL_H
