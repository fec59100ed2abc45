/*
 * Runs a text chat session against the host double and checks both directions, including input
 * that must be dropped without ending the session. The window, the client and the host share one
 * message loop, so nothing moves except while runUntil runs it. The control proxy that the window
 * receives at session start is the test's way to send as the window.
 */
#include "client/client_text_chat.h"

#include "base/audio/log_capture_test_util.h"
#include "base/task_runner.h"
#include "client/client_test_util.h"
#include "client/status_window_proxy.h"
#include "client/text_chat_control_proxy.h"
#include "client/text_chat_window_proxy.h"
#include "proto/serialization.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace client {

namespace {

using test::HostDouble;

class TestTextChatWindow final : public TextChatWindow
{
public:
    void start(std::shared_ptr<TextChatControlProxy> text_chat_control_proxy) final
    {
        // Keeping the proxy also serves as the sign that the session has started; the test waits
        // for it to become non-null.
        control = std::move(text_chat_control_proxy);
    }
    void onTextChatMessage(const proto::TextChat& text_chat) final { received.push_back(text_chat); }

    std::shared_ptr<TextChatControlProxy> control;
    std::vector<proto::TextChat> received;
};

// The timestamp and source are fixed, so two calls with the same text serialize to the same bytes
// and can be compared.
proto::TextChat chatMessage(const std::string& text)
{
    proto::TextChat chat;
    chat.mutable_chat_message()->set_timestamp(1700000000);
    chat.mutable_chat_message()->set_source("alice");
    chat.mutable_chat_message()->set_text(text);
    return chat;
}

} // namespace

TEST(ClientTextChatTest, MessagesAndStatusesCrossBothWays)
{
    base::MessageLoop loop(base::MessageLoop::TYPE_ASIO);
    std::shared_ptr<base::TaskRunner> runner = loop.taskRunner();
    HostDouble host(runner);
    test::RecordingStatusWindow status;
    TestTextChatWindow window;
    auto status_proxy = std::make_shared<StatusWindowProxy>(runner, &status);
    auto window_proxy = std::make_shared<TextChatWindowProxy>(runner, &window);

    auto client = std::make_unique<ClientTextChat>(runner);
    client->setStatusWindow(status_proxy);
    client->setTextChatWindow(window_proxy);

    Config config;
    config.address_or_id = u"127.0.0.1";
    config.port = host.port();
    config.username = HostDouble::kUser;
    config.password = HostDouble::kPassword;
    config.session_type = proto::SESSION_TYPE_TEXT_CHAT;
    client->start(config);
    // Both conditions are needed: the window's control shows that the client side has started,
    // host.session that the host has accepted the login and can send.
    ASSERT_TRUE(test::runUntil(&loop, [&]() { return window.control && host.session; }));

    // The window's line and its typing status reach the host unchanged.
    proto::TextChat typing;
    typing.mutable_chat_status()->set_status(proto::TextChatStatus::STATUS_TYPING);
    typing.mutable_chat_status()->set_source("bob");
    window.control->onTextChatMessage(typing);
    // Nothing to send: dropped here, the session goes on.
    window.control->onTextChatMessage(proto::TextChat());
    window.control->onTextChatMessage(chatMessage("Hello, host"));
    // Three messages were handed over but two are expected, since the empty one must not reach the
    // host.
    ASSERT_TRUE(test::runUntil(&loop, [&]() { return host.messages.size() == 2; }));
    EXPECT_EQ(host.messages[0], base::serialize(typing));
    EXPECT_EQ(host.messages[1], base::serialize(chatMessage("Hello, host")));

    // The host's: an undecodable one is dropped, the session goes on.
    base::ScopedLogCapture log;
    host.session->send(base::ByteArray{ 0xFF, 0xFF, 0xFF });
    host.session->send(base::serialize(chatMessage("Hi, client")));
    ASSERT_TRUE(test::runUntil(&loop, [&]()
    {
        return !window.received.empty() && window.received.back().chat_message().text() == "Hi, client";
    }));
    EXPECT_THAT(log.text(), testing::HasSubstr("Unable to parse text chat message"));

    // Once the core is gone, the window's late calls are dropped.
    std::shared_ptr<TextChatControlProxy> control = window.control;
    // The test's own reference keeps the control proxy alive, so the call below reaches a proxy
    // whose client no longer exists.
    client.reset();
    control->onTextChatMessage(chatMessage("too late"));
    // Both proxies point at objects on this stack frame, so they are detached before the frame
    // ends.
    window_proxy->dettach();
    status_proxy->dettach();
}

} // namespace client
