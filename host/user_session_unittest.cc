/*
 * Drives a UserSession from three sides at once, all on one message loop: a real IPC channel plays
 * the host user interface, TestClients log in over the loopback host, and a recording desktop
 * session stands where the desktop agent would be. The loopback host hands a logged-in client to
 * the session through a callback set in SetUp(), so the session must exist before a client
 * connects. Tests act on one side and pump the loop until the effect shows on another. Where
 * nothing is meant to happen, they pump for a fixed time and compare counts. A second fixture puts
 * a real IPC link in the agent's place to follow clipboard messages byte for byte.
 */
#include "host/user_session.h"

#include "base/audio/log_capture_test_util.h"
#include "base/codec/video_decoder.h"
#include "base/desktop/frame_simple.h"
#include "base/desktop/pixel_format.h"
#include "base/desktop/synthetic_frame_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_server.h"
#include "base/task_runner.h"
#include "base/win/session_source_simulated.h"
#include "base/win/session_status.h"
#include "host/client_session_desktop.h"
#include "host/client_session_test_util.h"
#include "host/desktop_session_ipc.h"
#include "host/desktop_session_manager.h"
#include "host/desktop_session_proxy.h"
#include "host/host_settings.h"
#include "host/recording_desktop_session_test_util.h"
#include "host/unconfirmed_client_session.h"
#include "proto/common.pb.h"
#include "proto/desktop_internal.pb.h"
#include "proto/desktop_session.pb.h"
#include "proto/file_transfer.pb.h"
#include "proto/serialization.h"
#include "proto/text_chat.pb.h"

#include <google/protobuf/wire_format_lite.h>
#include <gtest/gtest.h>

namespace host {

namespace {

// The simulated session source reports this ID as the console, and a UserSession made with it has
// the type CONSOLE. Sessions with other IDs come out as RDP.
constexpr uint32_t kConsoleId = 1;

// The host user interface of the session: a real IPC client that records what the service says.
class FakeUi final : public base::IpcChannel::Listener
{
public:
    void onDisconnected() final { disconnected = true; }
    void onMessageReceived(const base::ByteArray& buffer) final
    {
        proto::internal::ServiceToUi message;
        // A message that does not parse fails the test but is still stored, since EXPECT does not
        // leave the function.
        EXPECT_TRUE(message.ParseFromArray(buffer.data(), static_cast<int>(buffer.size())));
        messages.push_back(message);
    }

    void send(const proto::internal::UiToService& message)
    {
        const std::string data = message.SerializeAsString();
        channel->send(base::ByteArray(data.begin(), data.end()));
    }

    // The last message that holds |field|, or null.
    const proto::internal::ServiceToUi* last(
        bool (proto::internal::ServiceToUi::*has)() const) const
    {
        // Searches from the newest message back. The pointer it returns points into |messages|, so
        // the next message to arrive may invalidate it: copy what is needed before running the
        // loop again.
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        {
            if (((*it).*has)())
                return &*it;
        }
        return nullptr;
    }

    // Counts from the creation of this FakeUi, not of the session. After connectUi() has made a
    // new one, the numbers start from zero again.
    size_t count(bool (proto::internal::ServiceToUi::*has)() const) const
    {
        size_t result = 0;
        for (const auto& message : messages)
            result += (message.*has)() ? 1 : 0;
        return result;
    }

    std::unique_ptr<base::IpcChannel> channel;
    std::vector<proto::internal::ServiceToUi> messages;
    bool disconnected = false;
};

// Holds the accepted end of a connection until the test takes it. Moving it out leaves null
// behind, which lets the same delegate be waited on for another connection.
class Server final : public base::IpcServer::Delegate
{
public:
    void onNewConnection(std::unique_ptr<base::IpcChannel> channel) final
    {
        // A second connection accepted before the first was taken would replace and close the
        // first.
        accepted = std::move(channel);
    }
    void onErrorOccurred() final {}

    std::unique_ptr<base::IpcChannel> accepted;
};

// Stands in for the owner of the session and only records its calls. It does not destroy a
// finished session, so tests can still ask for the state after onUserSessionFinished(). The
// counters run on for the whole test.
class Manager final : public UserSession::Delegate
{
public:
    void onUserSessionHostIdRequest(const std::string& session_name) final
    {
        host_id_requests.push_back(session_name);
    }
    void onUserSessionCredentialsChanged() final { ++credentials_changed; }
    void onUserSessionDettached() final { ++dettached; }
    void onUserSessionFinished() final { ++finished; }

    std::vector<std::string> host_id_requests;
    int credentials_changed = 0;
    int dettached = 0;
    int finished = 0;
};

// The state a session is started with. Tests that need another state copy this and change the one
// field.
proto::internal::RouterState connectedRouter()
{
    proto::internal::RouterState state;
    state.set_host_name("router.example");
    state.set_host_port(8060);
    state.set_state(proto::internal::RouterState::CONNECTED);
    return state;
}

} // namespace

// Sets up process-wide state (settings path, IPC runtime directory, session source, timeouts) that
// TearDown() has to put back, or later tests in the same process would inherit it. Members are
// built in the order of their declaration and destroyed in reverse, and several depend on that.
class UserSessionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Settings and IPC files go to the temporary directory, so what a test writes does not
        // touch the machine's own settings.
        HostSettings::setDefaultFilePathForTesting(temp_.path() / "host.json");
        base::IpcChannel::setRuntimeDirectoryForTesting(temp_.path() / "run");
        source_ = std::make_shared<base::win::SessionSourceSimulated>();
        base::win::SessionRecord console;
        console.id = kConsoleId;
        console.state = base::win::ConnectState::ACTIVE;
        console.console = true;
        source_->setSessions({ console });
        base::win::SessionSource::setCurrent(source_);
        // Short timeouts let a test see a session without an interface run into its end within a
        // fraction of a second.
        UserSession::setTimeoutsForTesting(
            { std::chrono::milliseconds(300), std::chrono::milliseconds(100) });
        // How long an unanswered confirmation waits before the client is refused. It has to stay
        // longer than the automatic interval of 150 ms used in a test below, or the client would
        // be refused before it could be admitted, and longer than the 100 ms of settle().
        UnconfirmedClientSession::setRejectTimeoutForTesting(std::chrono::milliseconds(300));

        host_.addUser(u"ann", u"ann-pass", proto::SESSION_TYPE_ALL);
        host_.on_session = [this](std::unique_ptr<ClientSession> client)
        {
            // Counted so that connect() can tell that its client has reached the host side. The
            // raw pointer has to be taken before the move, which leaves |client| null.
            ++arrived_;
            last_client_ = client.get();
            session_->onClientSession(std::move(client));
        };
    }

    void TearDown() override
    {
        // The session goes first, while the simulated source and the test's paths are still in
        // place, so that its destruction does not meet the defaults restored below.
        session_.reset();
        base::win::SessionSource::setCurrent(nullptr);
        HostSettings::setDefaultFilePathForTesting({});
        base::IpcChannel::setRuntimeDirectoryForTesting({});
        UserSession::setTimeoutsForTesting(UserSession::Timeouts());
        UnconfirmedClientSession::setRejectTimeoutForTesting(std::chrono::milliseconds(60000));
    }

    // A user session of the console, with a connected user interface unless |with_ui| is false.
    void startSession(bool with_ui = true)
    {
        // Stays null without an interface, and the session is then constructed with no channel.
        std::unique_ptr<base::IpcChannel> service_end;
        if (with_ui)
            service_end = connectUi();
        // When a session already exists, the new one is constructed before the assignment destroys
        // the old one. Both report to the same |manager_|.
        session_ = std::make_unique<UserSession>(kConsoleId, std::move(service_end), &manager_,
                                                 runner_);
        // The settings a test wants in force from the beginning have to be written before this
        // call.
        session_->start(connectedRouter());
    }

    // Builds both ends of an interface link: |ui_| keeps the client end and the service end is
    // returned for the session. It can be called again for a second interface, as each call uses a
    // new ID and replaces the server and the FakeUi, whose message counts then start from zero.
    std::unique_ptr<base::IpcChannel> connectUi()
    {
        const std::u16string id = base::IpcServer::createUniqueId();
        server_ = std::make_unique<base::IpcServer>();
        EXPECT_TRUE(server_->start(id, &server_delegate_));
        ui_ = std::make_unique<FakeUi>();
        ui_->channel = std::make_unique<base::IpcChannel>();
        // The listener is set before the channel connects and resumes, so the first messages
        // already find it.
        ui_->channel->setListener(&*ui_);
        EXPECT_TRUE(ui_->channel->connect(id));
        ui_->channel->resume();
        // The connection is accepted only while the loop runs. Moving the channel out on return
        // leaves the delegate empty, ready for the next call.
        EXPECT_TRUE(runUntil(&loop_, [&]() { return server_delegate_.accepted != nullptr; }));
        return std::move(server_delegate_.accepted);
    }

    // Returns once the client is authenticated and its host side has been passed to the session.
    // Both are awaited because the two ends learn of the login at different moments. A client
    // waiting for the user's confirmation counts as arrived, so this also succeeds for clients
    // that are refused later.
    std::unique_ptr<TestClient> connect(proto::SessionType type)
    {
        // |arrived_| counts the clients of the whole test, so the wait is for a rise above the
        // present number: with two clients in already, it ends at three.
        const int before = arrived_;
        auto client = std::make_unique<TestClient>(runner_, u"ann", u"ann-pass", type);
        client->connect(host_.port());
        EXPECT_TRUE(runUntil(&loop_, [&]()
        {
            return client->isAuthenticated() && arrived_ > before;
        }));
        return client;
    }

    // Runs the loop for 100 ms, for the checks that something does not happen, where there is no
    // event to wait for. It also lets messages under way arrive before a count is taken as a
    // baseline.
    void settle()
    {
        bool done = false;
        runner_->postDelayedTask([&]() { done = true; }, std::chrono::milliseconds(100));
        runUntil(&loop_, [&]() { return done; });
    }

    void sendUi(const proto::internal::UiToService& message) { ui_->send(message); }

    // |count| is the total since |ui_| was created, not the number of new messages. To wait for
    // one more, pass the earlier count plus one.
    bool waitUi(bool (proto::internal::ServiceToUi::*has)() const, size_t count)
    {
        return runUntil(&loop_, [&]() { return ui_->count(has) >= count; });
    }

    // The running session is not told. A test calls onSettingsChanged() itself afterwards, unless
    // the settings are written before startSession().
    void writeSettings(const std::function<void(HostSettings*)>& change)
    {
        HostSettings settings;
        change(&settings);
    }

    // Declared first and so destroyed last, after the members that may have files open in the
    // directory.
    base::ScopedTempDir temp_;
    // Must come before |runner_| and |host_|: the task runner is taken from the loop and the
    // loopback host is built on that runner, both in member initializers.
    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    std::shared_ptr<base::TaskRunner> runner_ = loop_.taskRunner();
    std::shared_ptr<base::win::SessionSourceSimulated> source_;
    LoopbackHost host_{ runner_ };
    // Declared before |server_|, which keeps a pointer to it and is therefore destroyed first.
    Server server_delegate_;
    std::unique_ptr<base::IpcServer> server_;
    std::unique_ptr<FakeUi> ui_;
    Manager manager_;
    // Outlives the session, whose proxy may still point to it while the session goes.
    RecordingDesktopSession desktop_;
    std::unique_ptr<UserSession> session_;
    int arrived_ = 0;
    // Not owned. It points to the client handed over last and is good only as long as the session
    // keeps that client.
    ClientSession* last_client_ = nullptr;
};

using Msg = proto::internal::ServiceToUi;

// Follows the one-time password through its life: no account before a host ID, an account once the
// ID is known, renewal on request and by time, then removal by the settings and by the loss of the
// router.
TEST_F(UserSessionTest, CredentialsAndOneTimePassword)
{
    startSession();
    EXPECT_EQ(session_->type(), UserSession::Type::CONSOLE);
    EXPECT_EQ(session_->state(), UserSession::State::STARTED);
    ASSERT_TRUE(waitUi(&Msg::has_router_state, 1));
    EXPECT_EQ(ui_->last(&Msg::has_router_state)->router_state().host_name(), "router.example");
    // The console asks for its host ID under the empty name; no credentials before an ID.
    EXPECT_EQ(manager_.host_id_requests, std::vector<std::string>{ "" });
    EXPECT_EQ(session_->user().name, u"");

    // The ID is what sets off the first credentials message; the router being connected was not
    // enough.
    session_->onHostIdChanged(42);
    ASSERT_TRUE(waitUi(&Msg::has_credentials, 1));
    const std::string first = ui_->last(&Msg::has_credentials)->credentials().password();
    EXPECT_EQ(ui_->last(&Msg::has_credentials)->credentials().host_id(), 42u);
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first.find_first_not_of("0123456789"), std::string::npos);

    // The account is named after the host ID, so 42 gives "#42". Before the ID came, the same call
    // returned a user with an empty name, which is how a missing account shows.
    const base::User user = session_->user();
    EXPECT_EQ(user.name, u"#42");
    EXPECT_EQ(user.sessions, 31u);
    EXPECT_EQ(user.flags, 1u);

    // REFRESH sends the same password; NEW_PASSWORD makes a new one and tells the manager.
    proto::internal::UiToService request;
    request.mutable_credentials_request()->set_type(proto::internal::CredentialsRequest::REFRESH);
    sendUi(request);
    ASSERT_TRUE(waitUi(&Msg::has_credentials, 2));
    EXPECT_EQ(ui_->last(&Msg::has_credentials)->credentials().password(), first);

    // Earlier steps may have raised the counter already, so the check is for exactly one more than
    // now.
    const int changed = manager_.credentials_changed;
    request.mutable_credentials_request()->set_type(
        proto::internal::CredentialsRequest::NEW_PASSWORD);
    sendUi(request);
    ASSERT_TRUE(waitUi(&Msg::has_credentials, 3));
    EXPECT_EQ(manager_.credentials_changed, changed + 1);
    EXPECT_EQ(ui_->last(&Msg::has_credentials)->credentials().password(), session_->password());

    // Letters only, 10 characters, renewed every 150 ms.
    writeSettings([](HostSettings* settings)
    {
        settings->setOneTimePasswordCharacters(3);
        settings->setOneTimePasswordLength(10);
        settings->setOneTimePasswordExpire(150);
    });
    session_->onSettingsChanged();
    // Taken before the loop runs again, so a message sent by the settings change itself is not yet
    // counted. Waiting for two more therefore needs at least one timed renewal: with 3 counted
    // here, the fifth message cannot be explained by the change alone.
    const size_t sent = ui_->count(&Msg::has_credentials);
    ASSERT_TRUE(waitUi(&Msg::has_credentials, sent + 2));
    const std::string letters = ui_->last(&Msg::has_credentials)->credentials().password();
    EXPECT_EQ(letters.size(), 10u);
    EXPECT_EQ(letters.find_first_of("0123456789"), std::string::npos);

    // Disabled: the account goes.
    writeSettings([](HostSettings* settings) { settings->setOneTimePassword(false); });
    session_->onSettingsChanged();
    // Checked without running the loop: the password and the account have to be gone when
    // onSettingsChanged() returns.
    EXPECT_TRUE(session_->password().empty());
    EXPECT_EQ(session_->user().name, u"");

    // The router going away takes the host ID; a refresh then sends nothing.
    proto::internal::RouterState failed = connectedRouter();
    failed.set_state(proto::internal::RouterState::FAILED);
    session_->onRouterStateChanged(failed);
    EXPECT_EQ(session_->hostId(), 0u);
    // Lets credentials messages still on their way arrive, so that |before| is final and a message
    // counted later could only be the answer to the refresh.
    settle();
    const size_t before = ui_->count(&Msg::has_credentials);
    request.mutable_credentials_request()->set_type(proto::internal::CredentialsRequest::REFRESH);
    sendUi(request);
    settle();
    EXPECT_EQ(ui_->count(&Msg::has_credentials), before);
}

// The session's user may not read the host settings: the service tells the interface whether
// it may be left, when it connects (again) and when the setting changes.
TEST_F(UserSessionTest, InterfaceIsToldWhetherItMayExit)
{
    // Written before the session starts, so the first message to the interface already has to
    // carry true.
    writeSettings([](HostSettings* settings) { settings->setApplicationShutdownDisabled(true); });
    startSession();
    ASSERT_TRUE(waitUi(&Msg::has_ui_settings, 1));
    EXPECT_TRUE(ui_->last(&Msg::has_ui_settings)->ui_settings().application_shutdown_disabled());

    writeSettings([](HostSettings* settings) { settings->setApplicationShutdownDisabled(false); });
    session_->onSettingsChanged();
    ASSERT_TRUE(waitUi(&Msg::has_ui_settings, 2));
    EXPECT_FALSE(ui_->last(&Msg::has_ui_settings)->ui_settings().application_shutdown_disabled());

    // Other settings changing leave it unsaid.
    writeSettings([](HostSettings* settings) { settings->setConnConfirm(true); });
    session_->onSettingsChanged();
    settle();
    // Still the two messages from above, the one at the start and the one for the changed setting.
    EXPECT_EQ(ui_->count(&Msg::has_ui_settings), 2u);

    // A new interface hears it at once.
    writeSettings([](HostSettings* settings) { settings->setApplicationShutdownDisabled(true); });
    session_->onSettingsChanged();
    ui_.reset();
    // The session learns of the closed channel only while the loop runs, so the test waits for
    // DETTACHED before it hands over the new one.
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        return session_->state() == UserSession::State::DETTACHED;
    }));
    session_->restart(connectUi());
    // One message is enough here because the new FakeUi has an empty list; what the old interface
    // heard went with it.
    ASSERT_TRUE(waitUi(&Msg::has_ui_settings, 1));
    EXPECT_TRUE(ui_->last(&Msg::has_ui_settings)->ui_settings().application_shutdown_disabled());
}

// Takes one client through each outcome of a confirmation. The clients stay connected to the same
// session, so the counts of requests and events add up from step to step.
TEST_F(UserSessionTest, ConfirmationAcceptRejectAndTimeout)
{
    writeSettings([](HostSettings* settings) { settings->setConnConfirm(true); });
    startSession();

    // The user accepts.
    auto accepted = connect(proto::SESSION_TYPE_TEXT_CHAT);
    ASSERT_TRUE(waitUi(&Msg::has_connect_confirmation_request, 1));
    const auto request = ui_->last(&Msg::has_connect_confirmation_request)
                             ->connect_confirmation_request();
    EXPECT_EQ(request.user_name(), "ann");
    // Zero stands for no automatic admission, as no interval has been set yet. The last step sets
    // 150 and finds that number in the request.
    EXPECT_EQ(request.timeout(), 0u);
    EXPECT_EQ(request.session_type(), proto::SESSION_TYPE_TEXT_CHAT);
    // The interface hears of a connection only after it was admitted. Until then it has just the
    // request, whose ID the later connect event repeats.
    EXPECT_EQ(ui_->count(&Msg::has_connect_event), 0u);

    proto::internal::UiToService answer;
    answer.mutable_connect_confirmation()->set_id(request.id());
    answer.mutable_connect_confirmation()->set_accept_connection(true);
    sendUi(answer);
    ASSERT_TRUE(waitUi(&Msg::has_connect_event, 1));
    EXPECT_EQ(ui_->last(&Msg::has_connect_event)->connect_event().id(), request.id());
    // A second answer for the same client changes nothing.
    answer.mutable_connect_confirmation()->set_accept_connection(false);
    sendUi(answer);
    settle();
    EXPECT_FALSE(accepted->isDisconnected());

    // The user refuses.
    auto refused = connect(proto::SESSION_TYPE_DESKTOP_MANAGE);
    // The second request belongs to this client. Its ID has to be read anew, since |answer| still
    // holds the first client's.
    ASSERT_TRUE(waitUi(&Msg::has_connect_confirmation_request, 2));
    answer.mutable_connect_confirmation()->set_id(
        ui_->last(&Msg::has_connect_confirmation_request)->connect_confirmation_request().id());
    answer.mutable_connect_confirmation()->set_accept_connection(false);
    sendUi(answer);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return refused->isDisconnected(); }));

    // Nobody answers: refused when the wait runs out.
    auto unanswered = connect(proto::SESSION_TYPE_FILE_TRANSFER);
    // No answer is sent, so this rests on the 300 ms set in SetUp().
    ASSERT_TRUE(runUntil(&loop_, [&]() { return unanswered->isDisconnected(); }));

    // System information never waits.
    auto system_info = connect(proto::SESSION_TYPE_SYSTEM_INFO);
    settle();
    // The text chat, desktop and file transfer clients made one request each; the system
    // information client added none.
    EXPECT_EQ(ui_->count(&Msg::has_connect_confirmation_request), 3u);
    EXPECT_FALSE(system_info->isDisconnected());

    // With an automatic interval the client is admitted when it runs out.
    writeSettings([](HostSettings* settings) { settings->setAutoConnConfirmInterval(150); });
    // The session is already running and has to be told. The interval of 150 ms ends before the
    // 300 ms after which an unanswered client is refused, so admission comes first.
    session_->onSettingsChanged();
    const size_t events = ui_->count(&Msg::has_connect_event);
    auto automatic = connect(proto::SESSION_TYPE_TEXT_CHAT);
    ASSERT_TRUE(waitUi(&Msg::has_connect_event, events + 1));
    EXPECT_EQ(ui_->last(&Msg::has_connect_confirmation_request)
                  ->connect_confirmation_request().timeout(), 150u);
    EXPECT_FALSE(automatic->isDisconnected());
}

TEST_F(UserSessionTest, ConfirmationWithoutUserInterface)
{
    // Each round builds its own session from settings written just before: 0 admits the client, 1
    // refuses it. The login itself succeeds in both, because the decision comes after
    // authentication, so a refusal shows as a disconnect.
    for (int32_t action : { 0, 1 })
    {
        writeSettings([action](HostSettings* settings)
        {
            settings->setConnConfirm(true);
            settings->setConnConfirmNoUserAction(action);
        });
        startSession(false);

        auto client = connect(proto::SESSION_TYPE_TEXT_CHAT);
        settle();
        // Nobody to ask: admitted (the chat client hears that nobody reads) or refused at once.
        if (action == 0)
        {
            // A client that was merely left waiting would also still be connected. The message it
            // receives is what shows that it was admitted.
            ASSERT_TRUE(runUntil(&loop_, [&]() { return !client->messages.empty(); }));
            EXPECT_FALSE(client->isDisconnected());
        }
        else
        {
            ASSERT_TRUE(runUntil(&loop_, [&]() { return client->isDisconnected(); }));
        }
    }
}

TEST_F(UserSessionTest, ControlsFromTheUserInterface)
{
    startSession();
    RecordingDesktopSession& desktop = desktop_;
    // The proxy is given a plain pointer to the desktop, which is why the test detaches it again
    // at its end.
    session_->desktopSessionProxy()->attachAndStart(&desktop);

    auto chat = connect(proto::SESSION_TYPE_TEXT_CHAT);
    ASSERT_TRUE(waitUi(&Msg::has_connect_event, 1));
    const uint32_t id = ui_->last(&Msg::has_connect_event)->connect_event().id();

    proto::internal::UiToService message;
    proto::internal::ServiceControl* control = message.mutable_control();

    // The id in the wrong field is refused.
    control->set_code(proto::internal::ServiceControl::CODE_KILL);
    control->set_unsigned_integer(id);
    sendUi(message);
    settle();
    EXPECT_FALSE(chat->isDisconnected());

    // Drops the code and the value of the previous step, so that the refused number does not
    // travel with the next command.
    control->Clear();
    control->set_code(proto::internal::ServiceControl::CODE_PAUSE);
    control->set_boolean(true);
    sendUi(message);
    // Only the code changes; the boolean set above stays in the message, so the pause and both
    // locks are all sent with true.
    control->set_code(proto::internal::ServiceControl::CODE_LOCK_MOUSE);
    sendUi(message);
    control->set_code(proto::internal::ServiceControl::CODE_LOCK_KEYBOARD);
    sendUi(message);
    // The keyboard lock was sent last. Messages are handled in the order they were sent, so once
    // it is in force the pause and the mouse lock have to be as well.
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        return session_->desktopSessionProxy()->isKeyboardLocked();
    }));
    EXPECT_TRUE(session_->desktopSessionProxy()->isPaused());
    EXPECT_TRUE(session_->desktopSessionProxy()->isMouseLocked());
    ASSERT_FALSE(desktop.controls.empty());
    EXPECT_EQ(desktop.controls.back(), DesktopSession::Control::DISABLE);

    control->Clear();
    control->set_code(proto::internal::ServiceControl::CODE_KILL);
    // The same ID as in the refused attempt, now in the signed field, where CODE_KILL is expected
    // to carry it.
    control->set_signed_integer(id);
    sendUi(message);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return chat->isDisconnected(); }));
    ASSERT_TRUE(waitUi(&Msg::has_disconnect_event, 1));
    // The event repeats the ID of the connect event, which is how the interface can tell which
    // client left.
    EXPECT_EQ(ui_->last(&Msg::has_disconnect_event)->disconnect_event().id(), id);

    session_->desktopSessionProxy()->stopAndDettach();
}

TEST_F(UserSessionTest, TextChatRouting)
{
    startSession();
    auto first = connect(proto::SESSION_TYPE_TEXT_CHAT);
    auto second = connect(proto::SESSION_TYPE_TEXT_CHAT);
    ASSERT_TRUE(waitUi(&Msg::has_connect_event, 2));

    // A client's message reaches the interface and the other client, with the host's sender.
    proto::TextChat message;
    message.mutable_chat_message()->set_text("hello");
    // A client may put any name here. The service has to replace it before it passes the message
    // on.
    message.mutable_chat_message()->set_source("forged");
    first->send(message);
    // waitUi() with has_text_chat would not do, because status messages are text chat messages
    // too. Only one that holds a chat message counts.
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        for (const auto& m : ui_->messages)
        {
            if (m.has_text_chat() && m.text_chat().has_chat_message())
                return true;
        }
        return false;
    }));
    // Points into the interface's message list, so it is used up before the loop runs again. The
    // wait above guarantees that the loop finds a message.
    const proto::TextChat* at_ui = nullptr;
    for (const auto& m : ui_->messages)
    {
        if (m.has_text_chat() && m.text_chat().has_chat_message())
            at_ui = &m.text_chat();
    }
    EXPECT_EQ(at_ui->chat_message().text(), "hello");
    EXPECT_NE(at_ui->chat_message().source(), "forged");

    // The interface's message reaches both clients.
    proto::internal::UiToService from_ui;
    from_ui.mutable_text_chat()->mutable_chat_message()->set_text("from the desk");
    // The clients may hold earlier messages, so the wait looks for growth on both rather than for
    // a fixed number.
    const size_t first_before = first->messages.size();
    const size_t second_before = second->messages.size();
    sendUi(from_ui);
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        return first->messages.size() > first_before && second->messages.size() > second_before;
    }));
    EXPECT_EQ(first->message<proto::TextChat>(first->messages.size() - 1).chat_message().text(),
              "from the desk");
}

// Two desktop clients with different wishes share one desktop. The desktop gets one configuration
// that joins them, and it has to shrink again as the clients leave.
TEST_F(UserSessionTest, DesktopConfigurationFollowsTheClients)
{
    startSession();
    RecordingDesktopSession& desktop = desktop_;
    session_->desktopSessionProxy()->attachAndStart(&desktop);

    auto blocking = connect(proto::SESSION_TYPE_DESKTOP_MANAGE);
    auto plain = connect(proto::SESSION_TYPE_DESKTOP_MANAGE);
    // No wait is needed: connect() returns after the session has taken the client, and that
    // already enables the desktop.
    ASSERT_FALSE(desktop.controls.empty());
    EXPECT_EQ(desktop.controls.front(), DesktopSession::Control::ENABLE);

    // Sends one client's configuration and waits until the desktop has been given a new one. The
    // count is taken before sending, so a configuration from an earlier step does not end the
    // wait.
    auto configure = [&](TestClient* client, uint32_t flags)
    {
        const size_t before = desktop.configs.size();
        proto::ClientToHost message;
        message.mutable_config()->set_video_encoding(proto::VIDEO_ENCODING_ZSTD);
        message.mutable_config()->set_flags(flags);
        base::PixelFormat::ARGB().toProto(message.mutable_config()->mutable_pixel_format());
        client->send(message);
        return runUntil(&loop_, [&]() { return desktop.configs.size() > before; });
    };
    ASSERT_TRUE(configure(blocking.get(), proto::DesktopConfig::BLOCK_REMOTE_INPUT |
                                          proto::DesktopConfig::LOCK_AT_DISCONNECT));
    ASSERT_TRUE(configure(plain.get(), proto::DesktopConfig::DISABLE_DESKTOP_WALLPAPER));
    // The second client asked only for the wallpaper to go, yet the latest configuration still has
    // the first client's two flags: it is the union of what both asked for, not the last request.
    EXPECT_TRUE(desktop.configs.back().block_input);
    EXPECT_TRUE(desktop.configs.back().lock_at_disconnect);
    EXPECT_TRUE(desktop.configs.back().disable_wallpaper);

    // Frames whose changed region reaches beyond the picture are encoded within it.
    auto frame = base::FrameSimple::create(base::Size(200, 100), base::PixelFormat::ARGB());
    memset(frame->frameData(), 0x40, static_cast<size_t>(frame->stride()) * 100);
    // The rectangle runs from (150, 50) to (550, 450) while the picture is 200 by 100, so only the
    // 50 by 50 pixels in its lower right corner can be encoded.
    frame->updatedRegion()->addRect(base::Rect::makeXYWH(150, 50, 400, 400));
    const size_t plain_before = plain->messages.size();
    static_cast<DesktopSession::Delegate*>(session_.get())->onScreenCaptured(frame.get(), nullptr);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return plain->messages.size() > plain_before; }));

    // The blocking client leaves: its settings stop at once.
    session_->desktopSessionProxy()->setMouseLock(true);
    const size_t configs = desktop.configs.size();
    blocking.reset();
    ASSERT_TRUE(runUntil(&loop_, [&]() { return desktop.configs.size() > configs; }));
    EXPECT_FALSE(desktop.configs.back().block_input);
    EXPECT_FALSE(desktop.configs.back().lock_at_disconnect);
    // The remaining client still asks for this, so only the settings of the one that left are
    // withdrawn.
    EXPECT_TRUE(desktop.configs.back().disable_wallpaper);

    // The last one leaves: the desktop is disabled and the locks and the pause are cleared.
    session_->desktopSessionProxy()->setPaused(true);
    plain.reset();
    // The cleared pause is the sign that the session has noticed the last client leaving; the
    // control and the mouse lock are checked after it.
    ASSERT_TRUE(runUntil(&loop_, [&]() { return !session_->desktopSessionProxy()->isPaused(); }));
    EXPECT_EQ(desktop.controls.back(), DesktopSession::Control::DISABLE);
    EXPECT_FALSE(session_->desktopSessionProxy()->isMouseLocked());

    session_->desktopSessionProxy()->stopAndDettach();
}

// A client whose link is behind would let a capture go unread for a later one: none is copied
// for it. Once it has caught up it is shown the newest picture with all that the captures it
// missed changed, even when the screen went still meanwhile.
TEST_F(UserSessionTest, CapturesAClientThatIsBehindCannotTakeAreNotCopied)
{
    startSession();
    RecordingDesktopSession& desktop = desktop_;
    session_->desktopSessionProxy()->attachAndStart(&desktop);
    DesktopSession::Delegate* capturer = session_.get();

    auto client = connect(proto::SESSION_TYPE_DESKTOP_MANAGE);
    // connect() has just returned, so |last_client_| is the host side of this client, and its
    // session type makes it a ClientSessionDesktop. The session still owns it.
    auto* served = static_cast<ClientSessionDesktop*>(last_client_);
    proto::ClientToHost config;
    config.mutable_config()->set_video_encoding(proto::VIDEO_ENCODING_ZSTD);
    config.mutable_config()->set_compress_ratio(1);
    base::PixelFormat::ARGB().toProto(config.mutable_config()->mutable_pixel_format());
    const int captures_before = desktop.captures;
    client->send(config);
    // A configured client asks for the whole picture.
    ASSERT_TRUE(runUntil(&loop_, [&]() { return desktop.captures > captures_before; }));
    // From here on nothing is taken off the link, so what the host sends piles up until
    // wantsFrame() turns false.
    client->pauseReading();

    // Whole pictures of noise until its link is behind. The screen is repainted in place, as the
    // agent's buffer is.
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    // An upper bound, so that a link that never falls behind fails the assertion after the loop
    // instead of looping forever. A picture has 1280 x 720 x 4 = 3686400 bytes, and noise hardly
    // compresses, so 40 of them come to about 147 MB.
    constexpr int kMostWholePictures = 40;
    auto screen = base::FrameSimple::create(base::Size(kWidth, kHeight), base::PixelFormat::ARGB());
    const base::Rect whole = base::Rect::makeSize(screen->size());
    uint32_t seed = 1;
    // A new seed each time makes the repainted area really different, so a change the client
    // missed would show in the final comparison. The region names only what this call painted.
    auto capture = [&](const base::Rect& rect)
    {
        base::test::fillNoise(screen.get(), rect, seed++);
        screen->updatedRegion()->clear();
        screen->updatedRegion()->addRect(rect);
        capturer->onScreenCaptured(screen.get(), nullptr);
    };
    for (int i = 0; i < kMostWholePictures && served->wantsFrame(); ++i)
    {
        capture(whole);
        // The encoding has to be finished before the screen is painted over and before
        // wantsFrame() is asked again.
        ASSERT_TRUE(runUntil(&loop_, [&]() { return !served->isEncoding(); }));
    }
    ASSERT_FALSE(served->wantsFrame());

    // Behind: bands change one after another and nothing is copied.
    const uint64_t copied = session_->picturesCopied();
    // Each band is 720 / 6 = 120 rows high, starting at rows 0, 120 and so on to 600. Together
    // they repaint the whole screen, though each capture reports only its own band.
    constexpr int kBands = 6;
    for (int band = 0; band < kBands; ++band)
        capture(base::Rect::makeXYWH(0, band * (kHeight / kBands), kWidth, kHeight / kBands));
    EXPECT_EQ(session_->picturesCopied(), copied);

    // The screen stays still; the client reads again and takes the last capture once more, as
    // it came. (A busy machine may outlast the stalled-link time: then a new encoder asks for a
    // capture, and the last picture comes whole.)
    int captures = desktop.captures;
    int repeats = desktop.repeats;
    uint64_t given_again = 0;
    client->resumeReading();
    ReceivedVideo video(proto::VIDEO_ENCODING_ZSTD, screen->size());
    bool same = false;
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        if (desktop.repeats > repeats || desktop.captures > captures)
        {
            // A repeat goes out with the region of the last band only, rows 600 to 719, so the
            // other five bands can reach the client only if the session remembered them. When a
            // new capture was asked for, the whole picture is marked as changed.
            if (desktop.captures > captures)
                screen->updatedRegion()->addRect(whole);
            repeats = desktop.repeats;
            captures = desktop.captures;
            capturer->onScreenCaptured(screen.get(), nullptr);
            ++given_again;
        }
        // Compares only when something new was decoded. A decoding failure ends the wait too,
        // which is why ok() is checked again below.
        if (video.readNew(*client))
            same = samePixels(*screen, video.picture());
        return !video.ok() || same;
    }));
    EXPECT_TRUE(video.ok());
    EXPECT_TRUE(samePixels(*screen, video.picture()));
    // Only the captures delivered after the client resumed were copied, once each; the six bands
    // added nothing.
    EXPECT_EQ(session_->picturesCopied(), copied + given_again);

    session_->desktopSessionProxy()->stopAndDettach();
}

TEST_F(UserSessionTest, LosingAndRegainingTheUserInterface)
{
    startSession();
    auto files = connect(proto::SESSION_TYPE_FILE_TRANSFER);
    auto chat = connect(proto::SESSION_TYPE_TEXT_CHAT);
    auto info = connect(proto::SESSION_TYPE_SYSTEM_INFO);
    // Two events for three clients, because the system information client is not announced.
    ASSERT_TRUE(waitUi(&Msg::has_connect_event, 2));

    const size_t chat_before = chat->messages.size();
    // Destroying the FakeUi closes its channel, which is all the session gets to notice.
    ui_.reset();
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        return session_->state() == UserSession::State::DETTACHED;
    }));
    EXPECT_EQ(manager_.dettached, 1);
    // File transfer goes; chat hears that nobody reads; system information stays.
    ASSERT_TRUE(runUntil(&loop_, [&]() { return files->isDisconnected(); }));
    ASSERT_TRUE(runUntil(&loop_, [&]() { return chat->messages.size() > chat_before; }));
    // |chat_before| was the length of the list, so it is now the index of the first message
    // received after the interface was lost.
    EXPECT_EQ(chat->message<proto::TextChat>(chat_before).chat_status().status(),
              proto::TextChatStatus::STATUS_USER_DISCONNECTED);

    // A new interface within the grace period: started again, running clients announced.
    session_->restart(connectUi());
    EXPECT_EQ(session_->state(), UserSession::State::STARTED);
    ASSERT_TRUE(waitUi(&Msg::has_router_state, 1));
    EXPECT_EQ(ui_->count(&Msg::has_connect_event), 1u); // The chat; never system information.
    EXPECT_FALSE(info->isDisconnected());

    // Lost again and not back in time: finished.
    ui_.reset();
    ASSERT_TRUE(runUntil(&loop_, [&]() { return manager_.finished == 1; }));
    // The session still exists, as the recording manager does not destroy it.
    EXPECT_EQ(session_->state(), UserSession::State::FINISHED);
}

TEST_F(UserSessionTest, SessionNames)
{
    // The console's name is empty; other sessions are named by user, domain and age.
    std::vector<base::win::SessionRecord> records;
    base::win::SessionRecord console;
    console.id = kConsoleId;
    console.state = base::win::ConnectState::ACTIVE;
    console.console = true;
    records.push_back(console);
    // Session 9 is listed before 5, yet 5 gets number 0 and 9 gets 1, so the place in the list
    // does not decide. The ID and |uid| rise together here. Session 12 belongs to another user and
    // starts at 0 again.
    for (uint32_t id : { 9u, 5u, 12u })
    {
        base::win::SessionRecord remote;
        remote.id = id;
        remote.state = base::win::ConnectState::ACTIVE;
        remote.user_name = id == 12 ? "bob" : "Ann";
        remote.domain = "HOST";
        remote.uid = 1000 + id;
        records.push_back(remote);
    }
    base::win::SessionRecord nobody;
    nobody.id = 20;
    nobody.state = base::win::ConnectState::CONNECTED;
    records.push_back(nobody);
    source_->setSessions(records);

    // An empty name and no name are different results: the first is the console's, the second
    // means that the session cannot be named.
    struct Case
    {
        uint32_t id;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        { kConsoleId, std::string() },
        { 5, std::string("ann@host@0") },
        { 9, std::string("ann@host@1") },
        { 12, std::string("bob@host@0") },
        { 20, std::nullopt },  // Nobody logged on yet.
        { 33, std::nullopt },  // No such session.
    };
    for (const Case& test : cases)
    {
        // The sessions are neither started nor given a channel; the name comes from the simulated
        // source alone.
        UserSession session(test.id, nullptr, &manager_, runner_);
        EXPECT_EQ(session.type(), test.id == kConsoleId ? UserSession::Type::CONSOLE
                                                        : UserSession::Type::RDP);
        EXPECT_EQ(session.sessionName(), test.name) << test.id;
    }
}

// The desktop agent's end of the link, played by the test, to a user session with a desktop
// client: the agent's clipboard takes the service's real path to the client.
class UserSessionClipboardTest : public UserSessionTest
{
protected:
    using WireFormat = google::protobuf::internal::WireFormatLite;

    // The field numbers are needed to build messages by hand, with lengths and tags that the
    // generated classes would not write.
    static constexpr int kDesktopClipboard =
        proto::internal::DesktopToService::kClipboardEventFieldNumber;
    static constexpr int kMimeType = proto::ClipboardEvent::kMimeTypeFieldNumber;
    static constexpr int kData = proto::ClipboardEvent::kDataFieldNumber;

    // The order matters: the session has to exist before the agent's link can report to it, and
    // the desktop is attached before the client connects, so the client finds it there.
    void SetUp() override
    {
        UserSessionTest::SetUp();
        startSession();

        const std::u16string id = base::IpcServer::createUniqueId();
        agent_server_ = std::make_unique<base::IpcServer>();
        ASSERT_TRUE(agent_server_->start(id, &agent_server_delegate_));
        // The test only writes on this end, so it sets no listener.
        agent_ = std::make_unique<base::IpcChannel>();
        ASSERT_TRUE(agent_->connect(id));
        ASSERT_TRUE(runUntil(&loop_, [&]() { return agent_server_delegate_.accepted != nullptr; }));
        desktop_ipc_ = std::make_unique<DesktopSessionIpc>(
            std::move(agent_server_delegate_.accepted), session_.get());
        session_->desktopSessionProxy()->attachAndStart(desktop_ipc_.get());

        client_ = connect(proto::SESSION_TYPE_DESKTOP_MANAGE);
        // Skips what the client received while connecting, so nextClipboard() looks only at later
        // messages.
        next_ = client_->messages.size();
    }

    // Members of this class are destroyed before those of the base class, so |desktop_ipc_| would
    // go before |session_| if nothing were done. Detaching it here and letting the base class
    // reset the session keeps the proxy from holding a pointer to a destroyed desktop.
    void TearDown() override
    {
        client_.reset();
        if (session_)
            session_->desktopSessionProxy()->stopAndDettach();
        UserSessionTest::TearDown();
    }

    // |size| bytes that differ from those of another |seed|.
    static std::string pattern(size_t size, int seed)
    {
        // The sum is cut to one byte: seed 0 gives 0, 7, 14 and seed 1 gives 13, 20, 27. Two seeds
        // shift every byte by the same amount, so one test message cannot pass for another.
        std::string result(size, '\0');
        for (size_t i = 0; i < size; ++i)
            result[i] = static_cast<char>(i * 7 + static_cast<size_t>(seed) * 13);
        return result;
    }

    // A clipboard message of the agent of |size| bytes (the caller checks: the lengths' varints
    // may shrink at a boundary).
    static proto::internal::DesktopToService clipboardOfSize(size_t size,
                                                             const std::string& mime_type,
                                                             int seed)
    {
        proto::internal::DesktopToService message;
        proto::ClipboardEvent* event = message.mutable_clipboard_event();
        event->set_mime_type(mime_type);
        event->set_data(pattern(size, seed));
        // Everything in the message apart from the data: tags, lengths and the mime type. If that
        // is 18 bytes, the data is made 18 bytes shorter and the total comes to |size|, which has
        // to be larger than the headers. Should the shorter data drop from 16384 to 16383 bytes or
        // fewer, its length takes two bytes instead of three and the total falls short.
        const size_t headers = message.ByteSizeLong() - size;
        event->set_data(pattern(size - headers, seed));
        return message;
    }

    // Waits for the next clipboard message the client receives.
    bool nextClipboard(base::ByteArray* received)
    {
        bool found = false;
        return runUntil(&loop_, [&]()
        {
            // |next_| also moves past the message that was found, so the following call starts
            // behind it. Messages of other kinds are skipped for good.
            for (; !found && next_ < client_->messages.size(); ++next_)
            {
                if (client_->message<proto::HostToClient>(next_).has_clipboard_event())
                {
                    *received = client_->messages[next_];
                    found = true;
                }
            }
            return found;
        });
    }

    Server agent_server_delegate_;
    std::unique_ptr<base::IpcServer> agent_server_;
    std::unique_ptr<base::IpcChannel> agent_;
    std::unique_ptr<DesktopSessionIpc> desktop_ipc_;
    std::unique_ptr<TestClient> client_;
    size_t next_ = 0;
};

// Below the size of the read buffer the channel keeps the event is parsed; above it it goes on
// in the bytes it came in. Either way the client gets the event as the service serializes it.
TEST_F(UserSessionClipboardTest, ClientGetsTheAgentsClipboardAsTheServiceSerializesIt)
{
    constexpr size_t kKept = base::IpcChannel::kKeptReadBuffer;
    // The first sizes are the largest that still fits the kept buffer and the one just above it,
    // where the path changes. The sizes are those of the whole serialized message, not of the
    // data.
    struct Case { size_t size; const char* mime_type; };
    const Case cases[] = {
        { kKept, "" },
        { kKept, "text/plain" },
        { kKept + 1, "" },
        { kKept + 1, "text/plain" },
        { 8 * 1024 * 1024, "" },
        { 8 * 1024 * 1024, "text/plain; charset=UTF-8" },
    };

    int seed = 0;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::to_string(test.size) + " bytes, mime type '" + test.mime_type + "'");
        // A new seed for each case, so a message left over from the case before would not match.
        const proto::internal::DesktopToService message =
            clipboardOfSize(test.size, test.mime_type, ++seed);
        // Makes sure that the message really is on the intended side of the limit.
        ASSERT_EQ(message.ByteSizeLong(), test.size);
        agent_->send(base::serialize(message));

        base::ByteArray received;
        ASSERT_TRUE(nextClipboard(&received));
        proto::HostToClient parsed;
        ASSERT_TRUE(base::parse(received, &parsed));
        EXPECT_EQ(parsed.clipboard_event().mime_type(), test.mime_type);
        // Compared inside EXPECT_TRUE, as EXPECT_EQ would print megabytes of data on a failure.
        EXPECT_TRUE(parsed.clipboard_event().data() == message.clipboard_event().data());
        EXPECT_TRUE(received ==
                    *ClientSessionDesktop::serializeClipboardEvent(message.clipboard_event()));
    }
}

// A large message that does not parse reaches no client, is refused as any bad message is, and
// the next clipboard goes through.
TEST_F(UserSessionClipboardTest, MalformedLargeClipboardReachesNoClient)
{
    const std::string mime = wireField(kMimeType, "text/plain");
    // The data alone is larger than the kept buffer, so the cases take the path for large messages
    // whatever their headers add.
    const std::string data_bytes = pattern(base::IpcChannel::kKeptReadBuffer + 4096, 0);
    const std::string data = wireField(kData, data_bytes);
    const std::string event = mime + data;
    // Wraps |body| with its true length, for the cases whose fault lies further inside.
    const auto clipboard = [](const std::string& body)
    {
        return wireField(kDesktopClipboard, body);
    };

    struct Case { const char* name; std::string message; };
    // Lengths one too large or one too small claim a byte that is not there or leave one over to
    // be read as a new field. The truncated case starts with a complete, valid event, which must
    // not be passed on before the rest has been checked. The byte 0xFF cannot occur in UTF-8. In
    // the last case the outer length is right and only the data inside claims more than its event
    // holds.
    const Case cases[] = {
        { "length past the end", wireField(kDesktopClipboard, event, event.size() + 1) },
        { "length short of the end", wireField(kDesktopClipboard, event, event.size() - 1) },
        { "truncated second field", clipboard(event) + clipboard(event).substr(0, 64) },
        { "group-end wire type",
          wireTag(kDesktopClipboard, WireFormat::WIRETYPE_END_GROUP) +
              wireVarint(event.size()) + event },
        { "invalid UTF-8 in the mime type", clipboard(wireField(kMimeType, "text/\xFF") + data) },
        { "data past the event's end",
          clipboard(mime + wireField(kData, data_bytes, data_bytes.size() + 1)) },
    };

    int seed = 0;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ASSERT_GT(test.message.size(), base::IpcChannel::kKeptReadBuffer);
        // Created anew for each case, so the message found in the log belongs to this one.
        base::ScopedLogCapture log;
        agent_->send(base::ByteArray(test.message.begin(), test.message.end()));
        // Sent right behind the bad one and again above the kept size. Its seed starts at 1 while
        // the bad messages use 0, so if the first clipboard the client gets equals this one, the
        // bad one was dropped and the link still works.
        const proto::internal::DesktopToService next =
            clipboardOfSize(base::IpcChannel::kKeptReadBuffer + 64, "text/plain", ++seed);
        agent_->send(base::serialize(next));

        base::ByteArray received;
        ASSERT_TRUE(nextClipboard(&received));
        EXPECT_TRUE(received ==
                    *ClientSessionDesktop::serializeClipboardEvent(next.clipboard_event()));
        // The good message was sent second and has already arrived, so the bad one has been
        // handled and its log line is there without another wait.
        EXPECT_NE(log.text().find("Invalid message from desktop"), std::string::npos);
    }
}

} // namespace host
