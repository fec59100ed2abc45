#ifndef BASE_PEER_RELAY_PEER_H
#define BASE_PEER_RELAY_PEER_H

#include "base/location.h"
#include "base/memory/byte_array.h"
#include "proto/router_peer.pb.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

namespace base {

class NetworkChannel;

// Reaches the other peer of a connection offer through the relay that the offer names: connects,
// writes the relay hello (the offer's secret sealed for the relay) and hands the socket over as
// a paused network channel. Nothing is read from the relay. Resolving, connecting and writing
// the hello together must end within a time limit. Lives on one thread whose loop is of the
// ASIO type; it is never restarted.
class RelayPeer
{
public:
    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        virtual void onRelayConnectionReady(std::unique_ptr<NetworkChannel> channel) = 0;
        virtual void onRelayConnectionError() = 0;
    };

    static constexpr std::chrono::milliseconds kConnectTimeout{ 15000 };

    RelayPeer();
    ~RelayPeer();

    RelayPeer(const RelayPeer&) = delete;
    RelayPeer& operator=(const RelayPeer&) = delete;

    // |timeout| bounds everything up to the handed-over channel.
    void start(const proto::ConnectionOffer& offer, Delegate* delegate,
               std::chrono::milliseconds timeout = kConnectTimeout);
    bool isFinished() const { return is_finished_; }

    // The serialized PeerToRelay for |key| and |secret|; empty on any failure.
    static ByteArray authenticationMessage(const proto::RelayKey& key, const std::string& secret);

private:
    void onConnected();
    void onWritten(const std::error_code& error_code, size_t bytes_transferred);
    void onErrorOccurred(const Location& location, const std::error_code& error_code);

    Delegate* delegate_ = nullptr;
    proto::ConnectionOffer offer_;
    bool is_finished_ = false;
    uint32_t message_size_ = 0;
    ByteArray message_;
    asio::io_context& io_context_;
    asio::ip::tcp::socket socket_;
    asio::ip::tcp::resolver resolver_;
    asio::steady_timer timer_;

    // Completions hold this weakly: one queued before the peer died must not touch it.
    std::shared_ptr<RelayPeer*> alive_;
};

} // namespace base

#endif // BASE_PEER_RELAY_PEER_H
