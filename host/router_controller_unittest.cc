/*
 * Runs a real RouterController against a RouterDouble over the loopback interface, with both on
 * the test's message loop. The usual path is startConnected, a call on the controller, a wait
 * until the double has received the message, a scripted answer, and a wait until the delegate has
 * recorded the result. The waits go through runUntil, which runs the loop; the double, the key
 * storage and the delegate keep plain records that the tests read in between.
 */
#include "host/router_controller.h"

#include "base/crypto/key_pair.h"
#include "base/crypto/random.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_server.h"
#include "base/peer/relay_double_test_util.h"
#include "base/peer/server_authenticator.h"
#include "base/task_runner.h"
#include "proto/router_common.pb.h"
#include "proto/router_peer.pb.h"
#include "proto/serialization.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace host {

namespace {

using State = proto::internal::RouterState;

base::ByteArray bytes(std::string_view text)
{
    return base::ByteArray(text.begin(), text.end());
}

// Runs |loop| until |done| holds, or for 60 seconds at most, and tells whether it held. |done| is
// called repeatedly, and twice in the final round, so it must have no side effects.
bool runUntil(base::MessageLoop* loop, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::shared_ptr<base::TaskRunner> runner = loop->taskRunner();
    bool expired = false;
    std::function<void()> check;
    // Posts itself again every 2 milliseconds. It refers to locals of this function, which works
    // because the last round posts nothing more and the function returns only after the loop has
    // quit.
    check = [&]()
    {
        if (done() || std::chrono::steady_clock::now() > deadline)
        {
            // Asked once more, so a condition that comes true right at the deadline still counts
            // as met.
            expired = !done();
            loop->quit();
            return;
        }
        runner->postDelayedTask(check, std::chrono::milliseconds(2));
    };
    runner->postTask(check);
    loop->run();
    return !expired;
}

// The router, outside the system: takes hosts by anonymous X25519 with its private key and
// writes down what they send; the test scripts its answers.
class RouterDouble final
    : public base::NetworkServer::Delegate,
      public base::NetworkChannel::Listener
{
public:
    explicit RouterDouble(std::shared_ptr<base::TaskRunner> task_runner)
        : task_runner_(std::move(task_runner)),
          private_key_(base::generateBuffer(32))
    {
        // Port 0 lets the system choose a free port, which port() then reports to the controller.
        server_.start(u"127.0.0.1", 0, this);
    }

    ~RouterDouble() final
    {
        // The channel must not report to a double that is being destroyed.
        if (channel_)
            channel_->setListener(nullptr);
    }

    uint16_t port() const { return server_.port(); }
    base::ByteArray publicKey() const
    {
        return base::KeyPair::fromPrivateKey(private_key_).publicKey();
    }

    // Needs an authenticated host, as channel_ is null before the first login and after drop().
    // The answer names no session, so the order of the calls decides which request it meets.
    void answer(uint64_t host_id, std::string_view key,
                proto::HostIdResponse::ErrorCode error_code = proto::HostIdResponse::SUCCESS)
    {
        proto::RouterToPeer message;
        proto::HostIdResponse* response = message.mutable_host_id_response();
        response->set_host_id(host_id);
        response->set_key(std::string(key));
        response->set_error_code(error_code);
        send(message);
    }

    void send(const proto::RouterToPeer& message) { channel_->send(base::serialize(message)); }
    void sendRaw(base::ByteArray buffer) { channel_->send(std::move(buffer)); }

    // Drops the host's connection, as a router restart does.
    void drop()
    {
        // Cleared first, so the double hears nothing of the closing it causes itself; the
        // controller sees it as a lost connection.
        channel_->setListener(nullptr);
        channel_.reset();
    }

    int sessions = 0;
    std::vector<base::Authenticator::ErrorCode> results;
    std::vector<proto::PeerToRouter> received;

private:
    void onNewConnection(std::unique_ptr<base::NetworkChannel> channel) final
    {
        authenticator_ = std::make_unique<base::ServerAuthenticator>(task_runner_);
        EXPECT_TRUE(authenticator_->setPrivateKey(private_key_));
        EXPECT_TRUE(authenticator_->setAnonymousAccess(
            base::ServerAuthenticator::AnonymousAccess::ENABLE, proto::ROUTER_SESSION_HOST));

        authenticator_->start(std::move(channel), [this](base::Authenticator::ErrorCode error_code)
        {
            // Every outcome is recorded, while |sessions| counts successful logins, so the tests
            // can tell rejected attempts from accepted ones.
            results.push_back(error_code);
            if (error_code == base::Authenticator::ErrorCode::SUCCESS)
            {
                // After a reconnect this replaces the earlier session's channel, so answers go out
                // on the newest one.
                channel_ = authenticator_->takeChannel();
                channel_->setListener(this);
                channel_->resume();
                ++sessions;
            }
            task_runner_->deleteSoon(std::move(authenticator_));
        });
    }

    void onConnected() final {}
    void onDisconnected(base::NetworkChannel::ErrorCode /* error_code */) final {}
    void onMessageReceived(const base::ByteArray& buffer) final
    {
        proto::PeerToRouter message;
        // A failed assertion leaves just this method; the test itself goes on with the failure
        // recorded.
        ASSERT_TRUE(base::parse(buffer, &message));
        received.push_back(message);
    }
    void onMessageWritten(size_t /* pending */) final {}

    std::shared_ptr<base::TaskRunner> task_runner_;
    base::ByteArray private_key_;
    base::NetworkServer server_;
    std::unique_ptr<base::ServerAuthenticator> authenticator_;
    std::unique_ptr<base::NetworkChannel> channel_;
};

// The map is open to the tests, which put keys in before a request and look at what the controller
// stored.
class MemoryKeyStorage final : public RouterController::KeyStorage
{
public:
    base::ByteArray key(std::string_view session_name) const final
    {
        // find() adds no entry for an unknown name, so a lookup alone does not make a session
        // appear in |keys|.
        auto it = keys.find(std::string(session_name));
        return it == keys.end() ? base::ByteArray() : it->second;
    }
    void setKey(std::string_view session_name, const base::ByteArray& key) final
    {
        keys[std::string(session_name)] = key;
    }

    std::map<std::string, base::ByteArray> keys;
};

class RecordingDelegate final : public RouterController::Delegate
{
public:
    void onRouterStateChanged(const proto::internal::RouterState& router_state) final
    {
        // Holds for every state, as the controller sends along the address it was started with.
        EXPECT_EQ(router_state.host_name(), "127.0.0.1");
        states.push_back(router_state.state());
    }
    void onHostIdAssigned(const std::string& session_name, base::HostId host_id) final
    {
        assigned.emplace_back(session_name, host_id);
    }
    void onClientConnected(std::unique_ptr<base::NetworkChannel> channel) final
    {
        // Kept, because dropping the pointer would destroy the channel.
        clients.push_back(std::move(channel));
    }

    std::vector<State::State> states;
    std::vector<std::pair<std::string, base::HostId>> assigned;
    std::vector<std::unique_ptr<base::NetworkChannel>> clients;
};

class RouterControllerTest : public testing::Test
{
protected:
    RouterControllerTest()
        : runner_(loop_.taskRunner()),
          router_(runner_)
    {
    }

    void start(const base::ByteArray& public_key)
    {
        controller_ = std::make_unique<RouterController>(runner_, &storage_);
        // Set before start(), so that the first failure already waits 20 milliseconds instead of
        // the default 20 seconds.
        controller_->setReconnectDelay(std::chrono::milliseconds(20));
        controller_->start({ u"127.0.0.1", router_.port(), public_key }, &delegate_);
    }

    // Returns void because it uses ASSERT_TRUE; callers wrap it in ASSERT_NO_FATAL_FAILURE, or
    // they would go on without a connection.
    void startConnected()
    {
        start(router_.publicKey());
        ASSERT_TRUE(runUntil(&loop_, [&]()
        {
            return !delegate_.states.empty() && delegate_.states.back() == State::CONNECTED;
        }));
    }

    // |count| is the total since the fixture was built, over all connections and kinds of message,
    // not the number of new ones.
    bool waitForRequests(size_t count)
    {
        return runUntil(&loop_, [&]() { return router_.received.size() >= count; });
    }

    bool waitForAssigned(size_t count)
    {
        return runUntil(&loop_, [&]() { return delegate_.assigned.size() >= count; });
    }

    // The message must have arrived already, so wait with waitForRequests(index + 1) first.
    const proto::HostIdRequest& request(size_t index)
    {
        EXPECT_TRUE(router_.received[index].has_host_id_request());
        return router_.received[index].host_id_request();
    }

    // The order of these members matters: they are destroyed from the bottom up, so the controller
    // goes before the delegate, the storage, the router and the loop it works with.
    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    std::shared_ptr<base::TaskRunner> runner_;
    RouterDouble router_;
    MemoryKeyStorage storage_;
    RecordingDelegate delegate_;
    std::unique_ptr<RouterController> controller_;
};

using Assigned = std::vector<std::pair<std::string, base::HostId>>;

TEST_F(RouterControllerTest, NewIdStoresKeyAndLaterRequestsPresentIt)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    EXPECT_EQ(delegate_.states, (std::vector<State::State>{ State::CONNECTING, State::CONNECTED }));

    controller_->hostIdRequest("");
    ASSERT_TRUE(waitForRequests(1));
    EXPECT_EQ(request(0).type(), proto::HostIdRequest::NEW_ID);
    EXPECT_TRUE(request(0).key().empty());

    router_.answer(1001, "key of console");
    ASSERT_TRUE(waitForAssigned(1));
    EXPECT_EQ(delegate_.assigned, (Assigned{ { "", 1001 } }));
    // The empty session name is a key of the map like any other.
    EXPECT_EQ(storage_.keys[""], bytes("key of console"));

    // The same session asks again: the stored key goes along; an answer without a key keeps it.
    controller_->hostIdRequest("");
    ASSERT_TRUE(waitForRequests(2));
    EXPECT_EQ(request(1).type(), proto::HostIdRequest::EXISTING_ID);
    EXPECT_EQ(request(1).key(), "key of console");
    router_.answer(1001, "");
    ASSERT_TRUE(waitForAssigned(2));
    EXPECT_EQ(storage_.keys[""], bytes("key of console"));

    controller_->resetHostId(1001);
    ASSERT_TRUE(waitForRequests(3));
    ASSERT_TRUE(router_.received[2].has_reset_host_id());
    EXPECT_EQ(router_.received[2].reset_host_id().host_id(), 1001u);
}

TEST_F(RouterControllerTest, InterleavedRequestsWithUnknownHostAreMatchedInOrder)
{
    storage_.keys["alice"] = bytes("old key");
    ASSERT_NO_FATAL_FAILURE(startConnected());

    controller_->hostIdRequest("alice");
    controller_->hostIdRequest("bob");
    ASSERT_TRUE(waitForRequests(2));
    EXPECT_EQ(request(0).type(), proto::HostIdRequest::EXISTING_ID);
    EXPECT_EQ(request(1).type(), proto::HostIdRequest::NEW_ID);

    // The router forgot alice: a new-ID request goes out for her, behind bob's.
    router_.answer(0, "", proto::HostIdResponse::NO_HOST_FOUND);
    ASSERT_TRUE(waitForRequests(3));
    EXPECT_EQ(request(2).type(), proto::HostIdRequest::NEW_ID);
    EXPECT_TRUE(request(2).key().empty());

    // The queue is now bob, alice, so the first answer goes to bob; had alice kept her place in
    // front, she would have received 2002.
    router_.answer(2002, "bob key");
    router_.answer(3003, "alice new key");
    ASSERT_TRUE(waitForAssigned(2));
    EXPECT_EQ(delegate_.assigned, (Assigned{ { "bob", 2002 }, { "alice", 3003 } }));
    EXPECT_EQ(storage_.keys["alice"], bytes("alice new key"));
    EXPECT_EQ(storage_.keys["bob"], bytes("bob key"));
}

TEST_F(RouterControllerTest, FailedAnswersPopTheirRequest)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());

    struct Case
    {
        const char* name;
        std::function<void()> fail;
    } cases[] = {
        { "host ID 0", [&]() { router_.answer(0, "k"); } },
        { "unknown error", [&]() { router_.answer(5, "k", proto::HostIdResponse::UNKNOWN); } },
        { "no host, capped", [&]()
          {
              // Like a router, answer each request once it has come in.
              for (int i = 0; i < RouterController::kMaxNewIdRetries; ++i)
              {
                  const size_t sent = router_.received.size();
                  // Each round's answer uses up one retry and brings one more new-ID request,
                  // which the wait below confirms.
                  router_.answer(0, "", proto::HostIdResponse::NO_HOST_FOUND);
                  ASSERT_TRUE(waitForRequests(sent + 1));
                  EXPECT_EQ(request(sent).type(), proto::HostIdRequest::NEW_ID);
              }
              // The retry count is now 3, so this answer removes the entry and no further request
              // follows.
              router_.answer(0, "", proto::HostIdResponse::NO_HOST_FOUND);
          } },
    };

    base::HostId next_id = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t sent = router_.received.size();
        controller_->hostIdRequest("lost");
        ASSERT_TRUE(waitForRequests(sent + 1));
        c.fail();

        // The next answer belongs to the next request, not to the failed one.
        const size_t before_next = router_.received.size();
        controller_->hostIdRequest("next");
        ASSERT_TRUE(waitForRequests(before_next + 1));
        // The controller may not have read the failing answer yet. That does not matter: answers
        // arrive in the order sent, so the failing one removes "lost" before this one reaches
        // "next".
        router_.answer(next_id, "");
        ASSERT_TRUE(waitForAssigned(1));
        EXPECT_EQ(delegate_.assigned, (Assigned{ { "next", next_id } }));
        // Emptied so that waitForAssigned(1) waits for a new assignment in the following case.
        delegate_.assigned.clear();
        ++next_id;
    }

    // The failed answers carried the key "k" or none, and neither kind may reach the storage.
    EXPECT_TRUE(storage_.keys.empty());
    // Three re-requests for the unknown host, then no more.
    size_t new_ids = 0;
    for (const proto::PeerToRouter& message : router_.received)
        new_ids += message.has_host_id_request();
    // Two requests in each of the three cases make 6, and the capped case adds 3: 9 in all.
    EXPECT_EQ(new_ids, 6u + RouterController::kMaxNewIdRetries);
}

TEST_F(RouterControllerTest, DropClearsQueueAndReconnects)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());

    controller_->hostIdRequest("alice");
    ASSERT_TRUE(waitForRequests(1));
    router_.drop();

    // Waiting for the second session comes first: the CONNECTED left over from the first
    // connection would satisfy the state check below at once.
    ASSERT_TRUE(runUntil(&loop_, [&]() { return router_.sessions == 2; }));
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        return delegate_.states.back() == State::CONNECTED;
    }));
    EXPECT_EQ(delegate_.states, (std::vector<State::State>{ State::CONNECTING, State::CONNECTED,
                                                            State::FAILED, State::CONNECTING,
                                                            State::CONNECTED }));
    // The drop had raised the next delay from 20 to 40 milliseconds; the new login set it back.
    EXPECT_EQ(controller_->nextReconnectDelay(), std::chrono::milliseconds(20));

    // alice's request died with the old connection: the first answer on the new one is bob's.
    controller_->hostIdRequest("bob");
    // alice's request is still in |received|, so bob's is the second.
    ASSERT_TRUE(waitForRequests(2));
    router_.answer(88, "bob key");
    ASSERT_TRUE(waitForAssigned(1));
    EXPECT_EQ(delegate_.assigned, (Assigned{ { "bob", 88 } }));
    EXPECT_TRUE(storage_.keys.find("alice") == storage_.keys.end());
}

TEST_F(RouterControllerTest, RejectedAuthenticationBacksOff)
{
    // The public key of a fresh pair does not belong to the double's private key, so the logins
    // fail.
    start(base::KeyPair::create().publicKey());

    ASSERT_TRUE(runUntil(&loop_, [&]() { return router_.results.size() >= 3; }));
    for (base::Authenticator::ErrorCode result : router_.results)
        EXPECT_NE(result, base::Authenticator::ErrorCode::SUCCESS);
    // Three failures in a row double the delay from 20 to 40, 80 and 160 milliseconds.
    EXPECT_GE(controller_->nextReconnectDelay(), std::chrono::milliseconds(20 * 8));

    // The state never leaves CONNECTING and nothing is asked of a router we are not logged in to.
    for (State::State state : delegate_.states)
        EXPECT_EQ(state, State::CONNECTING);
    controller_->hostIdRequest("");
    // Destroying the controller stops its reconnect timer before the final check.
    controller_.reset();
    EXPECT_TRUE(router_.received.empty());
}

TEST_F(RouterControllerTest, HostOffersBecomeClientsOthersAreDropped)
{
    base::RelayDouble relay;
    ASSERT_NO_FATAL_FAILURE(startConnected());

    proto::RouterToPeer client_role;
    *client_role.mutable_connection_offer() = relay.offer("client role", 5);
    // The offer is otherwise usable, so the role is what makes the controller turn it down.
    client_role.mutable_connection_offer()->set_peer_role(proto::ConnectionOffer::CLIENT);
    router_.send(client_role);
    router_.sendRaw(bytes("\xff\xff not a message"));

    proto::RouterToPeer host_role;
    *host_role.mutable_connection_offer() = relay.offer("host role", 5);
    host_role.mutable_connection_offer()->set_peer_role(proto::ConnectionOffer::HOST);
    // Sent last on the same connection, so the controller has dealt with the two messages before
    // it by the time this offer is taken up.
    router_.send(host_role);

    // The client's half of the same relay pairing.
    struct ClientSide final : public base::RelayPeer::Delegate
    {
        void onRelayConnectionReady(std::unique_ptr<base::NetworkChannel> ch) final
        {
            channel = std::move(ch);
        }
        void onRelayConnectionError() final { failed = true; }
        std::unique_ptr<base::NetworkChannel> channel;
        bool failed = false;
    } client_side;
    base::RelayPeer client_peer;
    // Takes an offer made under the same name as the host's, so that the relay can join the two
    // halves.
    client_peer.start(relay.offer("host role"), &client_side);

    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        // All three are awaited because either side, or the relay's own count, may be the last to
        // be ready.
        return !delegate_.clients.empty() && client_side.channel && relay.stats().paired == 1;
    }));
    EXPECT_FALSE(client_side.failed);
    // Only the host-role offer went to the relay.
    EXPECT_EQ(relay.stats().hello_lengths.size(), 2u);
    // Neither the refused offer nor the unreadable message cost the router connection.
    EXPECT_EQ(delegate_.states.back(), State::CONNECTED);
}

} // namespace

} // namespace host
