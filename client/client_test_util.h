#ifndef CLIENT_CLIENT_TEST_UTIL_H
#define CLIENT_CLIENT_TEST_UTIL_H

#include "base/memory/byte_array.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"
#include "base/net/network_server.h"
#include "base/peer/authenticator.h"
#include "base/peer/relay_peer.h"
#include "client/client.h"
#include "client/status_window.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace base {
class RelayDouble;
class ServerAuthenticator;
class TaskRunner;
} // namespace base

namespace client::test {

// A port on 127.0.0.1 that nothing listens on.
uint16_t closedPort();

// Runs |loop| until |done| holds after some task; false when |timeout| passed first.
bool runUntil(base::MessageLoop* loop, const std::function<bool()>& done,
              std::chrono::seconds timeout = std::chrono::seconds(60));

// The host: the real server authenticator with one user, reached directly on 127.0.0.1 or
// through a relay. An accepted session gets the greeting and its messages are recorded.
class HostDouble final
    : public base::NetworkServer::Delegate,
      public base::RelayPeer::Delegate,
      public base::NetworkChannel::Listener
{
public:
    static constexpr char16_t kUser[] = u"alice";
    static constexpr char16_t kPassword[] = u"correct horse battery";
    static constexpr char kGreeting[] = "hello from the host";

    explicit HostDouble(std::shared_ptr<base::TaskRunner> task_runner);
    ~HostDouble() final;

    uint16_t port() const { return server_.port(); }

    // The host's half of a router's offer.
    void connectThroughRelay(const proto::ConnectionOffer& offer);

    std::vector<base::Authenticator::ErrorCode> results;
    std::vector<base::ByteArray> messages;
    std::unique_ptr<base::NetworkChannel> session;
    int relay_errors = 0;

private:
    void onNewConnection(std::unique_ptr<base::NetworkChannel> channel) final;
    void onRelayConnectionReady(std::unique_ptr<base::NetworkChannel> channel) final;
    void onRelayConnectionError() final;
    void onConnected() final {}
    void onDisconnected(base::NetworkChannel::ErrorCode error_code) final {}
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onMessageWritten(size_t pending) final {}

    void authenticate(std::unique_ptr<base::NetworkChannel> channel);

    std::shared_ptr<base::TaskRunner> task_runner_;
    base::NetworkServer server_;
    std::vector<std::unique_ptr<base::ServerAuthenticator>> authenticators_;
    std::vector<std::unique_ptr<base::RelayPeer>> relay_peers_;
};

// The router, outside the system: logs in router clients by SRP (session type client), answers
// a connection request with an offer through the relay and hands the host its half.
class RouterDouble final
    : public base::NetworkServer::Delegate,
      public base::NetworkChannel::Listener
{
public:
    static constexpr char16_t kUser[] = u"router-client";
    static constexpr char16_t kPassword[] = u"router secret";

    enum class Answer
    {
        OFFER,        // a relay offer for a known host; PEER_NOT_FOUND for any other ID
        OFFER_TWICE,  // the same offer sent twice
        WRONG_ROLE,   // SUCCESS, but the peer role is HOST
        BAD_RELAY,    // an offer naming a relay that refuses connections
        GARBAGE_FIRST // an undecodable message and an unrelated one, then the offer
    };

    RouterDouble(std::shared_ptr<base::TaskRunner> task_runner, base::RelayDouble* relay,
                 HostDouble* host, uint64_t host_id);
    ~RouterDouble() final;

    uint16_t port() const { return server_.port(); }

    Answer answer = Answer::OFFER;

    std::vector<base::Authenticator::ErrorCode> results;
    std::vector<uint64_t> requests;

private:
    void onNewConnection(std::unique_ptr<base::NetworkChannel> channel) final;
    void onConnected() final {}
    void onDisconnected(base::NetworkChannel::ErrorCode error_code) final {}
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onMessageWritten(size_t pending) final {}

    void sendOffer(const proto::ConnectionOffer& offer);

    std::shared_ptr<base::TaskRunner> task_runner_;
    base::RelayDouble* relay_;
    HostDouble* host_;
    const uint64_t host_id_;
    base::NetworkServer server_;
    std::vector<std::unique_ptr<base::ServerAuthenticator>> authenticators_;
    std::vector<std::unique_ptr<base::NetworkChannel>> channels_;
};

// Writes down every status call, as short texts ("started 127.0.0.1", "connected", ...).
class RecordingStatusWindow final : public StatusWindow
{
public:
    void onStarted(const std::u16string& address_or_id) final;
    void onStopped() final;
    void onConnected(const PeerConfig& peer_config) final;
    void onDisconnected(base::NetworkChannel::ErrorCode error_code) final;
    void onAccessDenied(base::Authenticator::ErrorCode error_code) final;
    void onRouterError(const RouterController::Error& error) final;

    std::vector<std::string> events;
    PeerConfig peer_config;
};

// A session type that records what reaches its hooks.
class TestClient final : public Client
{
public:
    using Client::Client;

    void send(const std::string& text);

    std::vector<base::Version> started;
    std::vector<std::string> messages;

private:
    void onSessionStarted(const base::Version& peer_version) final;
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onMessageWritten(size_t pending) final {}
};

} // namespace client::test

#endif // CLIENT_CLIENT_TEST_UTIL_H
