/*
 * Drives a real MainWindow against FakeService over the IPC channel, so the tests pass through the
 * window, its agent and the message format. They send service messages and wait for the widgets to
 * follow, or click widgets and compare the bytes that reach the service. Both directions are
 * asynchronous, hence waitUntil() instead of a check straight after a send. The application object
 * has to exist before the fixture makes a window.
 */
#include "host/ui/main_window.h"

#include "base/strings/string_number_conversions.h"
#include "common/ui/text_chat_widget.h"
#include "host/ui/connect_confirm_dialog.h"
#include "host/host_settings.h"
#include "host/ui/host_ui_test_util.h"
#include "host/ui/notifier_window.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace host {

namespace {

class MainWindowTest : public testing::Test
{
protected:
    // The service must listen before the window connects, as a window that finds none drops its
    // agent and stays offline. The last wait makes sure that messages sent by a test have a
    // client; FakeService drops them otherwise.
    void SetUp() override
    {
        ASSERT_TRUE(service_.start());
        window_ = std::make_unique<MainWindow>();
        window_->show();
        window_->connectToService();
        ASSERT_TRUE(waitUntil([this]() { return service_.hasClient(); }));
    }

    void TearDown() override
    {
        window_.reset();
    }

    template <class T>
    T* child(const char* name)
    {
        return window_->findChild<T*>(QString::fromLatin1(name));
    }

    // Waits for the next message from the window and returns its bytes in hexadecimal.
    std::string nextMessage()
    {
        // Messages are read strictly in order: the first call takes index 0, the next index 1. The
        // index moves on even after a timeout, whose text makes the caller's comparison fail.
        const size_t index = consumed_++;
        if (!waitUntil([&]() { return service_.receivedCount() > index; }))
            return "timeout";
        return base::toHex(service_.received()[index]);
    }

    void send(const proto::internal::ServiceToUi& message) { service_.send(message); }

    void sendClients(std::initializer_list<std::pair<uint32_t, proto::SessionType>> clients)
    {
        for (const auto& [id, type] : clients)
        {
            proto::internal::ServiceToUi message;
            message.mutable_connect_event()->set_id(id);
            message.mutable_connect_event()->set_computer_name("pc-" + std::to_string(id));
            message.mutable_connect_event()->set_session_type(type);
            send(message);
        }
    }

    void sendDisconnect(uint32_t id)
    {
        proto::internal::ServiceToUi message;
        message.mutable_disconnect_event()->set_id(id);
        send(message);
    }

    // Declared first, so it exists before the window reads its settings and is removed after the
    // window and the service are gone.
    ScopedHostSettingsFile file_;
    FakeService service_;
    std::unique_ptr<MainWindow> window_;
    size_t consumed_ = 0;
};

} // namespace

TEST_F(MainWindowTest, CredentialsAndRouterState)
{
    proto::internal::ServiceToUi router;
    router.mutable_router_state()->set_host_name("192.0.2.10");
    router.mutable_router_state()->set_host_port(8061);
    router.mutable_router_state()->set_state(proto::internal::RouterState::CONNECTING);
    send(router);

    auto* status = child<QPushButton>("button_status");
    ASSERT_TRUE(waitUntil([&]() { return status->isEnabled(); }));
    EXPECT_EQ(status->text(), QStringLiteral("Connecting to a router..."));

    // An ID of 0 stands for none. The password is left empty as well, which keeps the new-password
    // button disabled.
    proto::internal::ServiceToUi no_id;
    no_id.mutable_credentials()->set_host_id(0);
    send(no_id);
    auto* id = child<QLineEdit>("edit_id");
    ASSERT_TRUE(waitUntil([&]() { return id->text() == QStringLiteral("Not available"); }));
    EXPECT_FALSE(id->isEnabled());
    EXPECT_FALSE(child<QPushButton>("button_new_password")->isEnabled());

    router.mutable_router_state()->set_state(proto::internal::RouterState::CONNECTED);
    send(router);
    proto::internal::ServiceToUi credentials;
    credentials.mutable_credentials()->set_host_id(987654321);
    credentials.mutable_credentials()->set_password("x7k2p9");
    send(credentials);
    // CONNECTED is sent before the credentials on the same connection, so once the ID is shown the
    // status text must have changed too.
    ASSERT_TRUE(waitUntil([&]() { return id->text() == QStringLiteral("987654321"); }));
    EXPECT_EQ(status->text(), QStringLiteral("Connected to a router"));
    EXPECT_EQ(child<QLineEdit>("edit_password")->text(), QStringLiteral("x7k2p9"));
    // Gives the window time to paint before the picture is taken.
    QTest::qWait(50);
    saveScreenshot(window_.get(), QStringLiteral("main_window"));

    // The new-password button asks the service for one.
    child<QPushButton>("button_new_password")->click();
    EXPECT_EQ(nextMessage(), "0A020802");
}

TEST_F(MainWindowTest, TrayShowHide)
{
    auto* show_hide = child<QAction>("action_show_hide");

    // The offscreen platform has no notification area: closing minimises the window instead of
    // hiding it where no icon would lead back.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    window_->close();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->isMinimized());
    EXPECT_EQ(show_hide->text(), QStringLiteral("Show"));

    // The Context reason belongs to the tray menu and must leave the window as it is.
    emit window_->trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(window_->isMinimized());

    // The tray icon's click toggles the window.
    emit window_->trayIcon()->activated(QSystemTrayIcon::Trigger);
    // A minimised window is still visible to Qt, so this first click hides it and the next one
    // shows it.
    EXPECT_FALSE(window_->isVisible());
    emit window_->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->isMinimized());
    EXPECT_EQ(show_hide->text(), QStringLiteral("Hide"));
    EXPECT_TRUE(window_->trayMenu()->actions().contains(show_hide));

    // A second start of the program: the window comes back and the credentials are asked again.
    window_->hideToTray();
    window_->activateHost();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->isMinimized());
    // The agent was already there, so activateHost() makes no second connection but asks for a
    // refresh; compare the ending 01 with the 02 expected after a request for a new password.
    EXPECT_EQ(nextMessage(), "0A020801");
}

TEST_F(MainWindowTest, NotifierControlsReachTheService)
{
    sendClients({ { 3, proto::SESSION_TYPE_DESKTOP_MANAGE }, { 8, proto::SESSION_TYPE_FILE_TRANSFER } });
    ASSERT_TRUE(waitUntil([&]() { return window_->notifier() != nullptr; }));
    NotifierWindow* notifier = window_->notifier();
    // Both clients have arrived: the window opens with the first, and the stop button kills only
    // the clients it lists.
    QTreeWidget* sessions = notifier->findChild<QTreeWidget*>(QStringLiteral("tree"));
    ASSERT_TRUE(waitUntil([&]() {
        return sessions->topLevelItemCount() == 2 &&
            notifier->findChild<QToolButton*>(QStringLiteral("button_lock_mouse"))->isVisible();
    }));

    notifier->findChild<QToolButton*>(QStringLiteral("button_lock_mouse"))->click();
    EXPECT_EQ(nextMessage(), "1A0408032001");
    notifier->findChild<QToolButton*>(QStringLiteral("button_lock_keyboard"))->click();
    EXPECT_EQ(nextMessage(), "1A0408042001");
    notifier->findChild<QToolButton*>(QStringLiteral("button_pause"))->click();
    EXPECT_EQ(nextMessage(), "1A0408022001");
    notifier->findChild<QToolButton*>(QStringLiteral("button_stop"))->click();
    // One click on stop gives a message for each listed client; the last bytes, 03 and 08, are
    // their ids.
    EXPECT_EQ(nextMessage(), "1A0408011803");
    EXPECT_EQ(nextMessage(), "1A0408011808");

    // The last client leaving closes the notifier.
    QPointer<NotifierWindow> guard(notifier);
    sendDisconnect(3);
    sendDisconnect(8);
    // The guard becomes null only when the notifier is destroyed; hiding it would not be enough.
    ASSERT_TRUE(waitUntil([&]() { return guard.isNull(); }));
}

TEST_F(MainWindowTest, ConfirmationIsAnswered)
{
    ModalAnswerer answerer;
    // The handler is in place before the request goes out. The dialog opens while nextMessage()
    // runs the event loop, and the answerer's timer then clicks Yes.
    answerer.setDialogHandler([](QWidget* dialog) {
        if (qobject_cast<ConnectConfirmDialog*>(dialog))
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Yes)->click();
    });

    proto::internal::ServiceToUi request;
    request.mutable_connect_confirmation_request()->set_id(5);
    request.mutable_connect_confirmation_request()->set_user_name("eve");
    request.mutable_connect_confirmation_request()->set_session_type(proto::SESSION_TYPE_DESKTOP_VIEW);
    send(request);
    EXPECT_EQ(nextMessage(), "120408051001");
}

TEST_F(MainWindowTest, TextChatWindowFollowsChatClients)
{
    sendClients({ { 1, proto::SESSION_TYPE_TEXT_CHAT }, { 2, proto::SESSION_TYPE_TEXT_CHAT } });
    // Both clients have arrived, not only the first that opened the window.
    ASSERT_TRUE(waitUntil([&]() {
        return window_->textChatWidget() != nullptr && window_->notifier() &&
            window_->notifier()->textChatSessionIds().size() == 2;
    }));
    QPointer<common::TextChatWidget> chat(window_->textChatWidget());

    // Closing the chat window ends every chat session.
    chat->close();
    EXPECT_EQ(nextMessage(), "1A0408011801");
    EXPECT_EQ(nextMessage(), "1A0408011802");
    ASSERT_TRUE(waitUntil([&]() { return chat.isNull(); }));

    sendClients({ { 4, proto::SESSION_TYPE_TEXT_CHAT } });
    ASSERT_TRUE(waitUntil([&]() { return window_->textChatWidget() != nullptr; }));
    chat = window_->textChatWidget();
    // FakeService only records the two kill requests and reports nothing by itself, so clients 1
    // and 2 have to be disconnected here along with 4 before the chat window is expected to go.
    sendDisconnect(1);
    sendDisconnect(2);
    sendDisconnect(4);
    ASSERT_TRUE(waitUntil([&]() { return chat.isNull(); }));
}

TEST_F(MainWindowTest, ExitDisabledBySettingsAndLostService)
{
    { HostSettings().setApplicationShutdownDisabled(true); }
    // This window is not connected to the service, so the settings file alone disables its exit
    // action. The action stays in the tray menu.
    MainWindow second;
    EXPECT_FALSE(second.findChild<QAction*>(QStringLiteral("action_exit"))->isEnabled());
    EXPECT_TRUE(second.trayMenu()->actions().contains(
        second.findChild<QAction*>(QStringLiteral("action_exit"))));

    // Losing the service closes the application for good.
    service_.disconnectClient();
    ASSERT_TRUE(waitUntil([&]() { return !window_->hasAgent(); }));
    // onStatusChanged() drops the agent and closes the window in one go, so no further wait is
    // needed.
    EXPECT_FALSE(window_->isVisible());

    // That close asked the (not running) event loop to quit; a turn of it clears the request.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

} // namespace host
