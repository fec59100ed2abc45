#include "client/client_test_util.h"

#include "base/crypto/random.h"
#include "base/peer/relay_double_test_util.h"
#include "base/peer/server_authenticator.h"
#include "base/peer/user_list.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "proto/router_common.pb.h"
#include "proto/serialization.h"
#include "proto/text_chat.pb.h"

#include <asio.hpp>

namespace client::test {

namespace {

// Builds a one-user list with a fresh random seed key per call. |sessions| is the mask of session
// types granted to that user, so the host and the router each pass their own.
base::local_shared_ptr<base::UserList> makeUsers(std::u16string_view name,
                                                 std::u16string_view password,
                                                 uint32_t sessions)
{
    base::local_shared_ptr<base::UserList> users = base::make_local_shared<base::UserList>();
    users->setSeedKey(base::generateBuffer(64));
    base::User user = base::User::create(std::u16string(name), std::u16string(password));
    user.sessions = sessions;
    user.flags = base::User::ENABLED;
    users->add(user);
    return users;
}

base::ByteArray toBytes(std::string_view text)
{
    return base::ByteArray(text.begin(), text.end());
}

} // namespace

uint16_t closedPort()
{
    asio::io_context context;
    // Port 0 makes the system pick a free port. The acceptor closes on return, so a later connect
    // to that port is refused as long as nothing else binds it.
    asio::ip::tcp::acceptor acceptor(
        context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

bool runUntil(base::MessageLoop* loop, const std::function<bool()>& done,
              std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::shared_ptr<base::TaskRunner> runner = loop->taskRunner();

    // A poll on the loop itself: every check runs between the loop's other tasks.
    std::function<void()> check;
    bool expired = false;
    check = [&]()
    {
        // The condition is tested before the deadline, so one that holds by this check counts as
        // success even if the time is up.
        if (done())
        {
            loop->quit();
            return;
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            expired = true;
            loop->quit();
            return;
        }
        // The check is posted again only while the outcome is open. After either quit none stays
        // queued, which matters because the lambda refers to locals of this function.
        runner->postDelayedTask(check, std::chrono::milliseconds(2));
    };
    runner->postTask(check);
    loop->run();
    return !expired;
}

HostDouble::HostDouble(std::shared_ptr<base::TaskRunner> task_runner)
    : task_runner_(std::move(task_runner))
{
    server_.start(u"127.0.0.1", 0, this);
}

HostDouble::~HostDouble()
{
    // The channel is destroyed only after this body, so it must stop pointing at an object that is
    // being torn down.
    if (session)
        session->setListener(nullptr);
}

void HostDouble::connectThroughRelay(const proto::ConnectionOffer& offer)
{
    // Each offer gets a RelayPeer of its own, kept until this object dies, because the outcome
    // comes back through the delegate calls.
    relay_peers_.push_back(std::make_unique<base::RelayPeer>());
    relay_peers_.back()->start(offer, this);
}

void HostDouble::onNewConnection(std::unique_ptr<base::NetworkChannel> channel)
{
    authenticate(std::move(channel));
}

void HostDouble::onRelayConnectionReady(std::unique_ptr<base::NetworkChannel> channel)
{
    authenticate(std::move(channel));
}

void HostDouble::onRelayConnectionError()
{
    ++relay_errors;
}

void HostDouble::onMessageReceived(const base::ByteArray& buffer)
{
    messages.push_back(buffer);
}

void HostDouble::authenticate(std::unique_ptr<base::NetworkChannel> channel)
{
    auto authenticator = std::make_unique<base::ServerAuthenticator>(task_runner_);
    // The raw pointer stays valid in the callback: authenticators_ owns the object and drops none
    // before destruction, and growth of the vector moves only the owning pointers. Freeing it in
    // the callback would destroy the object that is making the call.
    base::ServerAuthenticator* raw = authenticator.get();
    authenticator->setUserList(makeUsers(kUser, kPassword, proto::SESSION_TYPE_ALL));
    authenticators_.push_back(std::move(authenticator));

    raw->start(std::move(channel), [this, raw](base::Authenticator::ErrorCode error_code)
    {
        results.push_back(error_code);
        if (error_code != base::Authenticator::ErrorCode::SUCCESS)
            return;

        // A newer login replaces the session held so far. The listener is set before resume() so
        // that no incoming message finds the channel without one.
        session = raw->takeChannel();
        session->setListener(this);
        session->resume();
        session->send(toBytes(kGreeting));
    });
}

RouterDouble::RouterDouble(std::shared_ptr<base::TaskRunner> task_runner,
                           base::RelayDouble* relay, HostDouble* host, uint64_t host_id)
    : task_runner_(std::move(task_runner)),
      relay_(relay),
      host_(host),
      host_id_(host_id)
{
    server_.start(u"127.0.0.1", 0, this);
}

RouterDouble::~RouterDouble()
{
    for (auto& channel : channels_)
        channel->setListener(nullptr);
}

void RouterDouble::onNewConnection(std::unique_ptr<base::NetworkChannel> channel)
{
    auto authenticator = std::make_unique<base::ServerAuthenticator>(task_runner_);
    base::ServerAuthenticator* raw = authenticator.get();
    authenticator->setUserList(makeUsers(kUser, kPassword, proto::ROUTER_SESSION_CLIENT));
    authenticators_.push_back(std::move(authenticator));

    raw->start(std::move(channel), [this, raw](base::Authenticator::ErrorCode error_code)
    {
        results.push_back(error_code);
        if (error_code != base::Authenticator::ErrorCode::SUCCESS)
            return;

        // Replies go to channels_.back(), the latest login, so a test should have one router
        // client logged in at a time.
        channels_.push_back(raw->takeChannel());
        channels_.back()->setListener(this);
        channels_.back()->resume();
    });
}

void RouterDouble::onMessageReceived(const base::ByteArray& buffer)
{
    proto::PeerToRouter request;
    if (!base::parse(buffer, &request) || !request.has_connection_request())
        return;

    const uint64_t host_id = request.connection_request().host_id();
    // Recorded before the ID is judged, so tests see unknown IDs and repeated requests too.
    requests.push_back(host_id);

    // This check comes ahead of |answer|, so an unknown ID gets PEER_NOT_FOUND in every mode: with
    // host_id_ 918273645, a request for 42 ends here.
    if (host_id != host_id_)
    {
        proto::ConnectionOffer offer;
        offer.set_error_code(proto::ConnectionOffer::PEER_NOT_FOUND);
        sendOffer(offer);
        return;
    }

    // Both halves of the offer are built from this one secret, fresh for each request, so that
    // they belong together.
    const std::string secret = base::toStdString(base::generateBuffer(32));
    proto::ConnectionOffer offer = relay_->offer(secret);
    offer.set_peer_role(proto::ConnectionOffer::CLIENT);

    switch (answer)
    {
        case Answer::OFFER:
            host_->connectThroughRelay(relay_->offer(secret, host_id));
            sendOffer(offer);
            break;

        case Answer::OFFER_TWICE:
            host_->connectThroughRelay(relay_->offer(secret, host_id));
            sendOffer(offer);
            sendOffer(offer);
            break;

        case Answer::WRONG_ROLE:
            offer.set_peer_role(proto::ConnectionOffer::HOST);
            sendOffer(offer);
            break;

        case Answer::BAD_RELAY:
        {
            // A port nothing listens on: bound and closed at once.
            asio::io_context context;
            asio::ip::tcp::acceptor acceptor(
                context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
            // Only the port changes; the rest of the offer stays as the relay double made it, so
            // the failure comes from the connection attempt.
            offer.mutable_relay()->set_port(acceptor.local_endpoint().port());
            acceptor.close();
            sendOffer(offer);
            break;
        }

        case Answer::GARBAGE_FIRST:
        {
            channels_.back()->send(toBytes("\xFF\xFF\xFF not a message"));
            proto::RouterToPeer other;
            other.mutable_host_status()->set_status(proto::HostStatus::STATUS_ONLINE);
            channels_.back()->send(base::serialize(other));
            host_->connectThroughRelay(relay_->offer(secret, host_id));
            sendOffer(offer);
            break;
        }
    }
}

void RouterDouble::sendOffer(const proto::ConnectionOffer& offer)
{
    proto::RouterToPeer message;
    *message.mutable_connection_offer() = offer;
    channels_.back()->send(base::serialize(message));
}

void RecordingStatusWindow::onStarted(const std::u16string& address_or_id)
{
    events.push_back("started " + base::utf8FromUtf16(address_or_id));
}

void RecordingStatusWindow::onStopped()
{
    events.push_back("stopped");
}

void RecordingStatusWindow::onConnected(const PeerConfig& config)
{
    // The config is stored before the event, so a test that waits for "connected" can read it
    // right away.
    peer_config = config;
    events.push_back("connected");
}

void RecordingStatusWindow::onDisconnected(base::NetworkChannel::ErrorCode error_code)
{
    events.push_back("disconnected " + std::to_string(static_cast<int>(error_code)));
}

void RecordingStatusWindow::onAccessDenied(base::Authenticator::ErrorCode error_code)
{
    events.push_back("denied " + std::to_string(static_cast<int>(error_code)));
}

void RecordingStatusWindow::onRouterError(const RouterController::Error& error)
{
    // Type and code are written as numbers: type 2 with code 7 reads "router 2/7".
    events.push_back("router " + std::to_string(error.type) + "/" + std::to_string(error.code));
}

void TestClient::send(const std::string& text)
{
    proto::TextChat message;
    message.mutable_chat_message()->set_text(text);
    sendMessage(message);
}

void TestClient::onSessionStarted(const base::Version& peer_version)
{
    started.push_back(peer_version);
}

void TestClient::onMessageReceived(const base::ByteArray& buffer)
{
    // Kept as raw bytes without parsing, because the host's greeting is plain text and not a
    // serialized message.
    messages.push_back(base::toStdString(buffer));
}

} // namespace client::test
