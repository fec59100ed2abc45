/*
 * Runs the agent against a fake service and compares what reaches the window, and what reaches the
 * service, with exact lists. RecordingWindow turns each call into a line of text; the fixture
 * links it to the agent through both proxies, so the agent works on the IO thread and its calls
 * arrive on the thread of the test. For that reason the tests wait with waitUntil() or qWait(),
 * which let posted calls run. A FakeService has to be started before startAgent(), because the
 * agent tries to connect only once.
 */
#include "host/ui/user_session_agent.h"

#include "base/strings/string_number_conversions.h"
#include "host/ui/application.h"
#include "host/ui/host_ui_test_util.h"
#include "host/ui/user_session_agent_proxy.h"
#include "host/ui/user_session_window.h"
#include "host/ui/user_session_window_proxy.h"
#include "qt_base/qt_task_runner.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <functional>
#include <string>
#include <vector>

namespace host {

namespace {

// Writes down every call from the agent, in order.
class RecordingWindow final : public UserSessionWindow
{
public:
    // Written as a number: 0 connected, 1 disconnected, 2 not available.
    void onStatusChanged(UserSessionAgent::Status status) final
    {
        calls.push_back("status " + std::to_string(status));
    }
    // One line holds the whole list, such as "clients 1:alpha 2:beta", so order and duplicates are
    // compared too.
    void onClientListChanged(const UserSessionAgent::ClientList& clients) final
    {
        std::string text = "clients";
        for (const UserSessionAgent::Client& client : clients)
            text += " " + std::to_string(client.id) + ":" + client.computer_name;
        calls.push_back(text);
    }
    void onCredentialsChanged(const proto::internal::Credentials& credentials) final
    {
        calls.push_back("credentials " + std::to_string(credentials.host_id()) + " " +
                        credentials.password());
    }
    void onRouterStateChanged(const proto::internal::RouterState& router_state) final
    {
        calls.push_back("router " + std::to_string(router_state.state()));
    }
    void onConnectConfirmationRequest(
        const proto::internal::ConnectConfirmationRequest& request) final
    {
        calls.push_back("confirm " + std::to_string(request.id()));
    }
    void onVideoRecordingStateChanged(const std::string& computer_name,
                                      const std::string& user_name, bool started) final
    {
        calls.push_back("recording " + computer_name + " " + user_name + " " +
                        (started ? "started" : "stopped"));
    }
    void onTextChat(const proto::TextChat& text_chat) final
    {
        calls.push_back("chat " + text_chat.chat_message().text());
    }
    void onUiSettingsChanged(const proto::internal::UiSettings& settings) final
    {
        calls.push_back(std::string("shutdown disabled ") +
                        (settings.application_shutdown_disabled() ? "yes" : "no"));
    }

    std::vector<std::string> calls;
};

std::string hex(const base::ByteArray& bytes)
{
    return base::toHex(bytes);
}

class UserSessionAgentTest : public testing::Test
{
protected:
    // The agent is built here but used on the IO thread: the proxy takes it over, and start() is
    // only posted.
    void startAgent()
    {
        window_proxy_ = std::make_shared<UserSessionWindowProxy>(
            Application::instance()->uiTaskRunner(), &window_);
        agent_proxy_ = std::make_unique<UserSessionAgentProxy>(
            Application::instance()->ioTaskRunner(),
            std::make_unique<UserSessionAgent>(window_proxy_));
        agent_proxy_->start();
    }

    // The proxy's destructor only posts the agent's end, so the agent may still be alive and
    // calling when the fixture goes. dettach() cuts the link to window_, which is a member of the
    // fixture and would otherwise be called after its destruction.
    void TearDown() override
    {
        agent_proxy_.reset();
        // Null when a test stopped at a failed assertion before startAgent().
        if (window_proxy_)
            window_proxy_->dettach();
    }

    RecordingWindow window_;
    std::shared_ptr<UserSessionWindowProxy> window_proxy_;
    std::unique_ptr<UserSessionAgentProxy> agent_proxy_;
};

proto::internal::ServiceToUi connectEvent(uint32_t id, const std::string& name,
                                          proto::SessionType type)
{
    proto::internal::ServiceToUi message;
    proto::internal::ConnectEvent* event = message.mutable_connect_event();
    event->set_id(id);
    event->set_computer_name(name);
    event->set_session_type(type);
    return message;
}

proto::internal::ServiceToUi disconnectEvent(uint32_t id)
{
    proto::internal::ServiceToUi message;
    message.mutable_disconnect_event()->set_id(id);
    return message;
}

} // namespace

// With no service to connect to, the one status is all the window gets, and a request made
// afterwards is dropped without a further call.
TEST_F(UserSessionAgentTest, NoServiceReportsNotAvailableOnly)
{
    startAgent();
    ASSERT_TRUE(waitUntil([this]() { return !window_.calls.empty(); }));
    // Another full turn of both threads brings nothing more.
    agent_proxy_->updateCredentials(proto::internal::CredentialsRequest::REFRESH);
    // qWait() runs the event loop, so a wrong extra call would have time to arrive.
    QTest::qWait(50);
    EXPECT_EQ(window_.calls, std::vector<std::string>{ "status 2" });
}

TEST_F(UserSessionAgentTest, EventsReachTheWindowInOrder)
{
    FakeService service;
    ASSERT_TRUE(service.start());
    startAgent();
    ASSERT_TRUE(waitUntil([&]() { return service.hasClient(); }));

    // Two fields in one message: the agent handles the credentials and passes over the router
    // state, so one line is expected for it.
    proto::internal::ServiceToUi both;
    both.mutable_credentials()->set_host_id(123456789);
    both.mutable_credentials()->set_password("abc123");
    both.mutable_router_state()->set_state(proto::internal::RouterState::CONNECTED);

    // The confirmation request wins over the connect event, so client 9 must not show up in any
    // later list.
    proto::internal::ServiceToUi confirm_and_connect =
        connectEvent(9, "ignored", proto::SESSION_TYPE_DESKTOP_VIEW);
    confirm_and_connect.mutable_connect_confirmation_request()->set_id(5);

    proto::internal::ServiceToUi router;
    router.mutable_router_state()->set_state(proto::internal::RouterState::CONNECTING);

    proto::internal::ServiceToUi recording;
    recording.mutable_video_recording_state()->set_computer_name("pc");
    recording.mutable_video_recording_state()->set_user_name("ann");
    recording.mutable_video_recording_state()->set_started(true);

    proto::internal::ServiceToUi chat;
    chat.mutable_text_chat()->mutable_chat_message()->set_text("hello");

    proto::internal::ServiceToUi settings;
    settings.mutable_ui_settings()->set_application_shutdown_disabled(true);

    const std::vector<proto::internal::ServiceToUi> messages = {
        router,
        both,
        connectEvent(1, "alpha", proto::SESSION_TYPE_DESKTOP_MANAGE),
        connectEvent(2, "beta", proto::SESSION_TYPE_FILE_TRANSFER),
        connectEvent(1, "alpha", proto::SESSION_TYPE_TEXT_CHAT),
        disconnectEvent(1),
        disconnectEvent(77),
        confirm_and_connect,
        recording,
        chat,
        settings,
    };
    for (const proto::internal::ServiceToUi& message : messages)
        service.send(message);
    // Undecodable bytes and a message with only an unknown field are dropped; the link stays.
    service.sendRaw({ 0xFF });
    service.sendRaw({ 0x78, 0x01 });
    // Reaches the window only if the two bad messages left the channel working.
    service.send(connectEvent(3, "delta", proto::SESSION_TYPE_DESKTOP_VIEW));

    // Thirteen lines: the status, one for each of the eleven messages, and one for delta. The
    // repeated list is the answer to the disconnect of 77, which matches no client, and the
    // disconnect of 1 takes the first of two entries with that id.
    const std::vector<std::string> expected = {
        "status 0",
        "router 2",
        "credentials 123456789 abc123",
        "clients 1:alpha",
        "clients 1:alpha 2:beta",
        "clients 1:alpha 2:beta 1:alpha",
        "clients 2:beta 1:alpha",
        "clients 2:beta 1:alpha",
        "confirm 5",
        "recording pc ann started",
        "chat hello",
        "shutdown disabled yes",
        "clients 2:beta 1:alpha 3:delta",
    };
    // At least as many, not exactly as many: the wait then also ends when there are too many
    // calls, and the comparison after a short pause shows the extra ones.
    ASSERT_TRUE(waitUntil([&]() { return window_.calls.size() >= expected.size(); }));
    QTest::qWait(50);
    EXPECT_EQ(window_.calls, expected);
}

TEST_F(UserSessionAgentTest, EveryControlSendsItsExactBytes)
{
    FakeService service;
    ASSERT_TRUE(service.start());
    startAgent();
    ASSERT_TRUE(waitUntil([&]() { return service.hasClient(); }));

    proto::TextChat chat;
    chat.mutable_chat_message()->set_text("hi");

    // Wire bytes written out by hand from the message schema: field 1 credentials_request,
    // 2 connect_confirmation, 3 control (code 1, signed 3, boolean 4), 4 text_chat.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        { [&]() { agent_proxy_->updateCredentials(proto::internal::CredentialsRequest::REFRESH); },
          "0A020801" },
        { [&]() { agent_proxy_->updateCredentials(proto::internal::CredentialsRequest::NEW_PASSWORD); },
          "0A020802" },
        { [&]() { agent_proxy_->killClient(7); }, "1A0408011807" },
        { [&]() { agent_proxy_->connectConfirmation(3, true); }, "120408031001" },
        { [&]() { agent_proxy_->connectConfirmation(3, false); }, "12020803" },
        { [&]() { agent_proxy_->setPause(false); }, "1A0408022000" },
        { [&]() { agent_proxy_->setPause(true); }, "1A0408022001" },
        { [&]() { agent_proxy_->setMouseLock(true); }, "1A0408032001" },
        { [&]() { agent_proxy_->setKeyboardLock(true); }, "1A0408042001" },
        { [&]() { agent_proxy_->setVoiceChat(false); }, "1A0408052000" },
    };

    // The calls are posted to the IO thread in table order, so message i at the service belongs to
    // row i.
    for (const auto& [call, bytes] : cases)
        call();
    // Kept out of the table: its content is checked by parsing it, not byte by byte.
    agent_proxy_->sendTextChat(chat);

    ASSERT_TRUE(waitUntil([&]() { return service.receivedCount() == cases.size() + 1; }));
    const std::vector<base::ByteArray> received = service.received();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(hex(received[i]), cases[i].second) << "case " << i;

    proto::internal::UiToService last;
    ASSERT_TRUE(last.ParseFromArray(received.back().data(), static_cast<int>(received.back().size())));
    EXPECT_EQ(last.text_chat().chat_message().text(), "hi");
    // The message before was a control, so this shows that nothing of it stayed in the reused
    // outgoing message.
    EXPECT_FALSE(last.has_control());
}

TEST_F(UserSessionAgentTest, ServiceGoingAwayReportsDisconnected)
{
    FakeService service;
    ASSERT_TRUE(service.start());
    startAgent();
    ASSERT_TRUE(waitUntil([&]() { return service.hasClient(); }));
    service.send(connectEvent(4, "gamma", proto::SESSION_TYPE_DESKTOP_VIEW));
    // The connected status and the client list; waiting for both makes the next call the
    // disconnect.
    ASSERT_TRUE(waitUntil([&]() { return window_.calls.size() == 2; }));

    service.disconnectClient();
    ASSERT_TRUE(waitUntil([&]() { return window_.calls.size() == 3; }));
    EXPECT_EQ(window_.calls.back(), "status 1");
}

TEST_F(UserSessionAgentTest, CallAfterDetachIsDropped)
{
    window_proxy_ = std::make_shared<UserSessionWindowProxy>(
        Application::instance()->uiTaskRunner(), &window_);

    // Made on this (user-interface) thread: reaches the window at once.
    window_proxy_->onStatusChanged(UserSessionAgent::STATUS_CONNECTED);
    EXPECT_EQ(window_.calls.size(), 1u);

    // Made on the IO thread: posted, and dropped when it runs after the detach.
    std::atomic_bool posted = false;
    Application::instance()->ioTaskRunner()->postTask([this, &posted]() {
        window_proxy_->onStatusChanged(UserSessionAgent::STATUS_DISCONNECTED);
        // Set after the call, so once it is true the call has been posted. Captured by reference,
        // which holds because the test waits for it below.
        posted = true;
    });
    // yield() and not qWait(): the event loop must not run here, or the posted call would reach
    // the window before the detach.
    while (!posted)
        std::this_thread::yield();
    window_proxy_->dettach();
    // Now the posted call gets its turn and finds the window detached.
    QTest::qWait(50);
    EXPECT_EQ(window_.calls.size(), 1u);
}

} // namespace host
