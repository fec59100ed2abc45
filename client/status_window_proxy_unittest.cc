/*
 * Tests the proxies between a user-interface loop, run by the test itself, and a real IO thread.
 * Window calls made on the IO thread stay queued until a test runs the loop through runUntil(),
 * which lets the tests place a detach or a check at a chosen point in between. A recording window
 * lists the calls that arrived, as texts.
 */
#include "client/status_window_proxy.h"

#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "client/client_proxy.h"
#include "base/strings/unicode.h"
#include "client/client_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace client {

namespace {

// The user-interface thread is the test's own loop; the IO thread is a real second thread.
class ProxyTest : public testing::Test
{
protected:
    // The IO runner can be fetched only once the thread has been started.
    ProxyTest()
    {
        io_thread_.start(base::MessageLoop::TYPE_ASIO);
        io_runner_ = io_thread_.messageLoop()->taskRunner();
    }

    // Runs |task| on the IO thread and waits for it.
    void onIoThread(const std::function<void()>& task)
    {
        // Waiting makes the captures by reference valid. It shows only that the task has run; what
        // it posted to the window's thread is still queued.
        std::promise<void> done;
        io_runner_->postTask([&]()
        {
            task();
            done.set_value();
        });
        done.get_future().wait();
    }

    base::MessageLoop ui_loop_;
    // Initialised from ui_loop_, which must therefore be declared before it.
    std::shared_ptr<base::TaskRunner> ui_runner_ = ui_loop_.taskRunner();
    base::Thread io_thread_;
    std::shared_ptr<base::TaskRunner> io_runner_;
    test::RecordingStatusWindow window_;
};

// Records where its client was stopped and destroyed.
class ThreadRecordingClient final : public Client
{
public:
    ThreadRecordingClient(std::shared_ptr<base::TaskRunner> io_runner,
                          std::atomic<std::thread::id>* destroyed_on)
        : Client(std::move(io_runner)), destroyed_on_(destroyed_on)
    {
    }
    // The stored ID doubles as a flag: a default ID means the client has not been destroyed yet.
    ~ThreadRecordingClient() final { destroyed_on_->store(std::this_thread::get_id()); }

private:
    void onSessionStarted(const base::Version&) final {}
    void onMessageReceived(const base::ByteArray&) final {}
    void onMessageWritten(size_t) final {}

    // Atomic because the test reads it on its own thread while the IO thread may write it; it must
    // outlive the client.
    std::atomic<std::thread::id>* destroyed_on_;
};

} // namespace

TEST_F(ProxyTest, CallsOnTheWindowThreadArriveAtOnce)
{
    auto proxy = std::make_shared<StatusWindowProxy>(ui_runner_, &window_);
    proxy->onStarted(u"now");
    // The loop has not been run, so the event can only have come from a direct call.
    EXPECT_EQ(window_.events, (std::vector<std::string>{ "started now" }));
    proxy->dettach();
    proxy->onStarted(u"later");
    EXPECT_EQ(window_.events.size(), 1u);
}

TEST_F(ProxyTest, BurstFromTheIoThreadArrivesInOrder)
{
    auto proxy = std::make_shared<StatusWindowProxy>(ui_runner_, &window_);
    constexpr int kCalls = 500;
    onIoThread([&]()
    {
        // Numbered texts let the check below notice a swapped or repeated call, not just a missing
        // one.
        for (int i = 0; i < kCalls; ++i)
            proxy->onStarted(base::utf16FromUtf8(std::to_string(i)));
    });

    ASSERT_TRUE(test::runUntil(&ui_loop_, [&]() { return window_.events.size() == kCalls; }));
    for (int i = 0; i < kCalls; ++i)
        EXPECT_EQ(window_.events[i], "started " + std::to_string(i));
    proxy->dettach();
}

TEST_F(ProxyTest, CallsAfterDettachOrStopAreDropped)
{
    // Queued before the window went away, run after: dropped, and later ones too.
    {
        test::RecordingStatusWindow window;
        auto proxy = std::make_shared<StatusWindowProxy>(ui_runner_, &window);
        // The loop is not running, so this call is still queued when dettach() follows.
        onIoThread([&]() { proxy->onConnected(PeerConfig()); });
        proxy->dettach();
        onIoThread([&]() { proxy->onDisconnected(base::NetworkChannel::ErrorCode::NETWORK_ERROR); });
        // Queued calls hold a reference to the proxy, so a count of 1 means they have all run.
        // Without this wait an empty list would prove nothing.
        ASSERT_TRUE(test::runUntil(&ui_loop_, [&]() { return proxy.use_count() == 1; }));
        EXPECT_TRUE(window.events.empty());
    }

    // After the session's stop the window hears nothing more of it.
    auto proxy = std::make_shared<StatusWindowProxy>(ui_runner_, &window_);
    onIoThread([&]()
    {
        proxy->onStarted(u"1");
        proxy->onStopped();
        // This call and the next are made before the window's thread has handled the stop, so they
        // are already in the queue when the link is cut.
        proxy->onDisconnected(base::NetworkChannel::ErrorCode::REMOTE_HOST_CLOSED);
        proxy->onRouterError({ RouterController::Error::ROUTER, 2 });
    });
    ASSERT_TRUE(test::runUntil(&ui_loop_, [&]() { return proxy.use_count() == 1; }));
    EXPECT_EQ(window_.events, (std::vector<std::string>{ "started 1", "stopped" }));
}

TEST_F(ProxyTest, ClientProxyStopsAndDestroysTheClientOnTheIoThread)
{
    auto status = std::make_shared<StatusWindowProxy>(ui_runner_, &window_);
    std::atomic<std::thread::id> destroyed_on;

    auto client = std::make_unique<ThreadRecordingClient>(io_runner_, &destroyed_on);
    client->setStatusWindow(status);

    Config config;
    config.address_or_id = u"77"; // A host ID without router: fails at once, no network.
    config.password = u"secret";
    auto proxy = std::make_unique<ClientProxy>(io_runner_, std::move(client), config);
    EXPECT_EQ(proxy->config().password, u"secret");
    proxy->start();
    ASSERT_TRUE(test::runUntil(&ui_loop_, [&]() { return window_.events.size() == 2; }));
    // "2/7" is the error type ROUTER with the code NO_ROUTER_CONFIG.
    EXPECT_EQ(window_.events, (std::vector<std::string>{ "started 77", "router 2/7" }));

    // Hold the IO thread so the destruction cannot overtake the check.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The task has its own copy of the shared future and blocks the IO thread until release is
    // set.
    io_runner_->postTask([released]() { released.wait(); });

    // Called from the test's thread, this can only queue the client's end behind the blocked task,
    // so the recorded ID must still be the default one.
    proxy.reset();
    EXPECT_EQ(destroyed_on.load(), std::thread::id());
    release.set_value();

    // The stop is reported through the window's loop, as the third event after the two above.
    ASSERT_TRUE(test::runUntil(&ui_loop_, [&]() { return window_.events.size() == 3; }));
    EXPECT_EQ(window_.events.back(), "stopped");
    std::thread::id io_thread_id;
    // The IO thread is asked for its own ID, to compare with the one the destructor recorded.
    onIoThread([&]() { io_thread_id = std::this_thread::get_id(); });
    EXPECT_EQ(destroyed_on.load(), io_thread_id);
    status->dettach();
}

} // namespace client
