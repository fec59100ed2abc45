/*
 * Runs the real main window against a fake host service and checks both what the user sees and
 * what the window sends back. Each test starts with the service running and the window linked to
 * it. Messages pushed through the service are handled later by the window's event loop, so the
 * tests poll with waitUntil instead of checking at once, while replies are read strictly in the
 * order they arrived. Modal dialogs are answered by an object that has to exist before the dialog
 * opens, since the call that opens one may not return until it is closed.
 */
#include "client/ui-host/client_host_window.h"

#include "client/ui-host/client_ui_host_test_util.h"
#include "client/ui-host/config_dialog.h"
#include "common/ui/status_dialog.h"
#include "common/ui/text_chat_widget.h"
#include "host/host_settings.h"
#include "host/ui/check_password_dialog.h"
#include "host/ui/connect_confirm_dialog.h"
#include "host/ui/host_ui_test_util.h"
#include "host/ui/notifier_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace client {

namespace {

using host::waitUntil;

// Members are destroyed in reverse order of declaration, so the window goes before the service it
// is linked to, and the settings file outlives both. Keep that order when adding members.
class ClientHostWindowHostTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The service has to be running before the window tries to connect. A failed ASSERT here
        // makes gtest skip the test body, so the tests may rely on the link.
        ASSERT_TRUE(service_.start());
        window_ = std::make_unique<ClientHostWindow>();
        window_->show();
        window_->connectToService();
        // Connecting completes in the background. Without this wait a test could send its first
        // message before there is a client to receive it.
        ASSERT_TRUE(waitUntil([this]() { return service_.hasClient(); }));
    }

    template <class T>
    T* child(const char* name)
    {
        // The search goes by Qt object name and type through the whole widget tree. A miss is
        // reported with EXPECT because ASSERT macros cannot be used in a function that returns a
        // value.
        T* widget = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }

    void send(const proto::internal::ServiceToUi& message) { service_.send(message); }

    void sendClient(uint32_t id, proto::SessionType type)
    {
        proto::internal::ServiceToUi message;
        message.mutable_connect_event()->set_id(id);
        message.mutable_connect_event()->set_computer_name("pc-" + std::to_string(id));
        message.mutable_connect_event()->set_session_type(type);
        send(message);
    }

    void sendDisconnect(uint32_t id)
    {
        proto::internal::ServiceToUi message;
        message.mutable_disconnect_event()->set_id(id);
        send(message);
    }

    void sendRouterState(proto::internal::RouterState::State state, uint32_t port)
    {
        proto::internal::ServiceToUi message;
        message.mutable_router_state()->set_host_name("router.example.org");
        message.mutable_router_state()->set_host_port(port);
        message.mutable_router_state()->set_state(state);
        send(message);
    }

    QString historyText()
    {
        // The status dialog may not exist yet, which counts as an empty history.
        if (!window_->statusDialog())
            return QString();
        return window_->statusDialog()->findChild<QPlainTextEdit*>()->toPlainText();
    }

    int historyLines()
    {
        const QString text = historyText();
        // Line breaks separate the lines, so "a\nb" has one break and gives 2. Empty text needs
        // its own case, or it would count as one line.
        return text.isEmpty() ? 0 : static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
    }

    // The next message the window sent to the service.
    proto::internal::UiToService nextMessage()
    {
        proto::internal::UiToService message;
        // The position advances before the wait, so every call uses up one slot even when it times
        // out. The first call takes index 0 and waits until the received count exceeds 0.
        const size_t index = consumed_++;
        if (!waitUntil([&]() { return service_.receivedCount() > index; }))
        {
            ADD_FAILURE() << "No message from the window";
            // The empty message lets the caller carry on; its comparisons then run against default
            // field values.
            return message;
        }
        const base::ByteArray buffer = service_.received()[index];
        EXPECT_TRUE(message.ParseFromArray(buffer.data(), static_cast<int>(buffer.size())));
        return message;
    }

    host::ScopedHostSettingsFile settings_file_;
    host::FakeService service_;
    std::unique_ptr<ClientHostWindow> window_;
    size_t consumed_ = 0;
};

} // namespace

TEST_F(ClientHostWindowHostTest, ShowsTheHostIdAndOneTimePassword)
{
    sendRouterState(proto::internal::RouterState::CONNECTED, 8060);
    proto::internal::ServiceToUi credentials;
    credentials.mutable_credentials()->set_host_id(987654321);
    credentials.mutable_credentials()->set_password("x7k2p9");
    send(credentials);

    QLineEdit* id = child<QLineEdit>("edit_id");
    QLineEdit* password = child<QLineEdit>("edit_password");
    // ID and password travel in one message, so once the ID shows, the other fields are checked
    // without further waiting.
    ASSERT_TRUE(waitUntil([&]() { return id->text() == QStringLiteral("987654321"); }));
    EXPECT_TRUE(id->isEnabled());
    EXPECT_TRUE(child<QLabel>("label_id")->isEnabled());
    EXPECT_EQ(password->text(), QStringLiteral("x7k2p9"));
    EXPECT_TRUE(password->isEnabled());
    EXPECT_TRUE(child<QPushButton>("button_new_password")->isEnabled());
    test::saveShot(window_.get(), QStringLiteral("main_window_host_page"));

    // The refresh button asks the service for a fresh password.
    child<QPushButton>("button_new_password")->click();
    // This is the first message read, so the check also fails if the window sent some other kind
    // of message earlier, for instance on connecting.
    EXPECT_EQ(nextMessage().credentials_request().type(),
              proto::internal::CredentialsRequest::NEW_PASSWORD);

    // No ID (the router is not reached) but a password: only the password controls stay usable.
    proto::internal::ServiceToUi no_id;
    no_id.mutable_credentials()->set_host_id(0);
    no_id.mutable_credentials()->set_password("p4ss");
    send(no_id);
    ASSERT_TRUE(waitUntil([&]() { return id->text() == QStringLiteral("Not available"); }));
    EXPECT_FALSE(id->isEnabled());
    EXPECT_TRUE(password->isEnabled());
    EXPECT_EQ(password->text(), QStringLiteral("p4ss"));

    // No password: cleared and disabled.
    proto::internal::ServiceToUi nothing;
    // Calling the mutable accessor is enough to make the credentials part present with nothing set
    // in it. Without this line the message would carry no credentials part at all.
    nothing.mutable_credentials();
    send(nothing);
    // Waits on the password because the ID field already shows no ID from the step before; a wait
    // on that field would end before this message was handled.
    ASSERT_TRUE(waitUntil([&]() { return password->text().isEmpty(); }));
    EXPECT_FALSE(password->isEnabled());
    EXPECT_FALSE(child<QPushButton>("button_new_password")->isEnabled());
}

TEST_F(ClientHostWindowHostTest, RouterStateDrivesTheStatusLinkAndItsHistory)
{
    QPushButton* status = child<QPushButton>("button_status");
    // The state before any router message has arrived: the link cannot be clicked yet.
    EXPECT_FALSE(status->isEnabled());
    EXPECT_EQ(status->text(), QStringLiteral("Router is disabled"));

    struct Case
    {
        proto::internal::RouterState::State state;
        uint32_t port;
        // Text expected on the status button once the state has been handled.
        const char* link;
        const char* message; // Empty: no message for this state.
    };
    // The rows run in order on one window and build on each other: the unknown state expects the
    // text that the connected state left behind, so it must stay directly after it.
    const Case cases[] = {
        { proto::internal::RouterState::CONNECTING, 8061, "Connecting to a router...",
          "Connecting to a router router.example.org:8061..." },
        { proto::internal::RouterState::CONNECTED, 8060, "Connected to a router",
          "Connected to a router router.example.org" },
        // An unknown state changes neither the link nor the history.
        { proto::internal::RouterState::UNKNOWN, 8060, "Connected to a router", "" },
        { proto::internal::RouterState::FAILED, 8060, "Connection error",
          "Failed to connect to router router.example.org" },
    };

    // Running total of expected history lines. The history is never reset between rows, so the
    // total goes 1, 2, 2, 3.
    int messages = 0;
    // Raised before each use, giving 101 to 104. A repeated number would already be on display and
    // the wait would end too early.
    uint64_t marker_id = 100;
    for (const Case& test : cases)
    {
        sendRouterState(test.state, test.port);
        // Messages are handled in order: once this marker shows, the state was handled.
        proto::internal::ServiceToUi marker;
        marker.mutable_credentials()->set_host_id(++marker_id);
        send(marker);
        ASSERT_TRUE(waitUntil([&]() {
            return child<QLineEdit>("edit_id")->text() == QString::number(marker_id);
        }));

        EXPECT_EQ(status->text(), QString::fromUtf8(test.link));
        EXPECT_TRUE(status->isEnabled());
        const QString history = historyText();
        // Tests the first character, so an empty string means that no new line is expected.
        if (*test.message)
        {
            ++messages;
            EXPECT_TRUE(history.contains(QString::fromUtf8(test.message))) << test.message;
        }
        // The exact count catches what the text search cannot: a line added for the unknown state,
        // or one state writing two lines.
        EXPECT_EQ(historyLines(), messages) << history.toStdString();
    }

    // Clicking the link shows the history.
    status->click();
    // click() runs the connected slots before it returns, so no wait is needed.
    EXPECT_TRUE(window_->statusDialog()->isVisible());
    window_->statusDialog()->close();
}

TEST_F(ClientHostWindowHostTest, ConfirmationAnswersReachTheService)
{
    struct Case
    {
        uint32_t id;
        bool accept;
    };
    for (const Case& test : { Case{ 5, true }, Case{ 6, false } })
    {
        // Created before the request is sent, so that it is in place when the dialog appears, and
        // anew in each round because its handler refers to that round's case.
        host::ModalAnswerer answerer;
        answerer.setDialogHandler([&](QWidget* dialog) {
            // Other dialogs are left alone; only the connection prompt is answered.
            if (!qobject_cast<host::ConnectConfirmDialog*>(dialog))
                return;
            if (test.accept)
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Yes)->click();
            else
                dialog->close(); // Closing is no acceptance.
        });

        proto::internal::ServiceToUi request;
        request.mutable_connect_confirmation_request()->set_id(test.id);
        request.mutable_connect_confirmation_request()->set_user_name("eve");
        request.mutable_connect_confirmation_request()->set_computer_name("eve-pc");
        request.mutable_connect_confirmation_request()->set_session_type(
            proto::SESSION_TYPE_DESKTOP_VIEW);
        send(request);

        // Each round reads one message, so a second answer to request 5 would turn up in the next
        // round and fail the comparison with ID 6.
        const proto::internal::UiToService answer = nextMessage();
        EXPECT_EQ(answer.connect_confirmation().id(), test.id);
        EXPECT_EQ(answer.connect_confirmation().accept_connection(), test.accept);
    }
}

TEST_F(ClientHostWindowHostTest, ConnectedClientsAreListedAndChatFollowsChatClients)
{
    sendClient(3, proto::SESSION_TYPE_DESKTOP_MANAGE);
    sendClient(4, proto::SESSION_TYPE_TEXT_CHAT);
    ASSERT_TRUE(waitUntil([&]() {
        // The order of the conditions matters: each pointer is tested before it is used, as the
        // windows may not exist on the first polls.
        return window_->notifier() && window_->textChatWidget() &&
               window_->notifier()->findChild<QTreeWidget*>() &&
               window_->notifier()->findChild<QTreeWidget*>()->topLevelItemCount() == 2;
    }));
    // A QPointer becomes null when its object is destroyed. That lets the test see that a window
    // was really deleted, not just hidden, where a raw pointer would dangle.
    QPointer<host::NotifierWindow> notifier(window_->notifier());
    QPointer<common::TextChatWidget> chat(window_->textChatWidget());
    EXPECT_TRUE(notifier->isVisible());
    EXPECT_TRUE(chat->isVisible());
    test::saveShot(notifier, QStringLiteral("main_window_notifier"));

    // The chat client leaves: the chat window closes, the notifier stays.
    sendDisconnect(4);
    ASSERT_TRUE(waitUntil([&]() { return chat.isNull(); }));
    EXPECT_FALSE(notifier.isNull());

    // Disconnecting from the notifier asks the service to end that client.
    notifier->onStop();
    // This is only a request. The test plays the service's part and reports the disconnection
    // itself further down.
    const proto::internal::UiToService kill = nextMessage();
    EXPECT_EQ(kill.control().code(), proto::internal::ServiceControl::CODE_KILL);
    // The control message carries the client's ID as its integer; 3 is the only client left at
    // this point.
    EXPECT_EQ(kill.control().signed_integer(), 3);

    // The last client leaving closes the notifier.
    sendDisconnect(3);
    ASSERT_TRUE(waitUntil([&]() { return notifier.isNull(); }));
}

TEST_F(ClientHostWindowHostTest, HostSettingsAskForThePasswordFirst)
{
    {
        host::HostSettings settings;
        base::ByteArray hash;
        base::ByteArray salt;
        // The settings hold a hash and its salt, not the password, so the prompt has to derive the
        // same hash from what is typed.
        ASSERT_TRUE(host::HostSettings::createPasswordHash("letmein", &hash, &salt));
        settings.setPasswordHash(hash);
        settings.setPasswordHashSalt(salt);
        settings.setPasswordProtection(true);
        // Serves as a visible marker: Exit turns disabled as soon as the window reads these
        // settings again.
        settings.setApplicationShutdownDisabled(true);
    }

    QAction* settings_action = child<QAction>("action_host_settings");
    QAction* exit_action = child<QAction>("action_exit");
    // The window was created before the file changed, so Exit still has its earlier state.
    EXPECT_TRUE(exit_action->isEnabled());

    struct Case
    {
        const char* password; // Null: the prompt is cancelled.
        bool settings_shown;
    };
    // The cancelled round has to come first. After the successful one Exit is already disabled,
    // and a wrong reading of the settings on cancel could no longer be noticed.
    for (const Case& test : { Case{ nullptr, false }, Case{ "letmein", true } })
    {
        QStringList dialogs;
        host::ModalAnswerer answerer;
        answerer.setDialogHandler([&](QWidget* dialog) {
            dialogs << QString::fromLatin1(dialog->metaObject()->className());
            auto* prompt = qobject_cast<host::CheckPasswordDialog*>(dialog);
            if (!prompt)
                return; // The settings dialog waits for its password prompt.

            if (!test.password)
            {
                // Queued, so the prompt is closed from the event loop after this handler has
                // returned, not from inside it.
                QMetaObject::invokeMethod(prompt, "reject", Qt::QueuedConnection);
                return;
            }
            // Once open, the settings are closed again without changes.
            QObject::connect(prompt, &QDialog::finished, prompt->parentWidget(),
                             &QWidget::close, Qt::QueuedConnection);
            prompt->findChild<QLineEdit*>(QStringLiteral("edit_pass"))
                ->setText(QString::fromLatin1(test.password));
            // Queued after the text is set and the close connection is made. Accepting the prompt
            // emits finished, which closes the settings dialog behind it and lets the blocked
            // trigger() call return.
            QMetaObject::invokeMethod(
                prompt->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), "click",
                Qt::QueuedConnection);
        });

        // Blocks until the settings dialog is closed, so the list of dialogs is complete when the
        // checks below run.
        settings_action->trigger();

        // The settings dialog asks for the password before it shows anything.
        EXPECT_EQ(dialogs.count(QStringLiteral("host::CheckPasswordDialog")), 1);
        // Guards against an unexpected extra window, such as an error box.
        for (const QString& dialog : dialogs)
        {
            EXPECT_TRUE(dialog == QStringLiteral("host::CheckPasswordDialog") ||
                        dialog == QStringLiteral("client::ConfigDialog"))
                << dialog.toStdString();
        }
        // The settings are read again only after the right password.
        EXPECT_EQ(exit_action->isEnabled(), !test.settings_shown);
    }
}

TEST_F(ClientHostWindowHostTest, HostSettingsOfAUserWithoutFullRights)
{
    {
        host::HostSettings settings;
        settings.setApplicationShutdownDisabled(true);
    }
    QAction* settings_action = child<QAction>("action_host_settings");
    QAction* exit_action = child<QAction>("action_exit");

    struct Case
    {
        const char* script; // Run by the shell as the elevated copy.
        bool refused;       // The launcher's answer for a user who may not act as administrator.
    };
    for (const Case& test : { Case{ "exit 127", true }, Case{ "exit 0", false } })
    {
        // With "sh -c" the word after the script becomes $0, so anything appended to this command
        // ends up as a positional parameter that the script ignores.
        ClientHostWindow::setSettingsLauncherForTesting(
            { QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromLatin1(test.script),
              QStringLiteral("launcher") });
        // A fresh one in each round, so that seen() lists only the boxes of this round.
        host::ModalAnswerer answerer;

        // Unlike the dialog in the window's own process, the copy runs alongside: trigger()
        // returns while it is still going.
        settings_action->trigger();
        // The action waits for the copy to end.
        EXPECT_FALSE(settings_action->isEnabled());
        // The action being enabled again is the sign that the copy has ended and its exit code was
        // handled.
        ASSERT_TRUE(waitUntil([&]() { return settings_action->isEnabled(); }));
        // The settings are read again afterwards either way.
        EXPECT_FALSE(exit_action->isEnabled());

        // Exit code 127 must bring up exactly one explanation, while a normal end with 0 must stay
        // silent.
        if (test.refused)
        {
            ASSERT_EQ(answerer.seen().size(), 1u);
            EXPECT_TRUE(answerer.seen()[0].text.contains(QStringLiteral("administrator")));
        }
        else
        {
            EXPECT_TRUE(answerer.seen().empty());
        }
        // The override is set through the class, not the window, so it would carry over into later
        // tests if it were left in place.
        ClientHostWindow::setSettingsLauncherForTesting({});
    }
}

// In a user's session the host settings cannot be read (here: a name that cannot be followed);
// Exit follows what the service says of them, and the file where it can be read.
TEST_F(ClientHostWindowHostTest, ExitFollowsTheServiceWhereTheSettingsCannotBeRead)
{
    const std::filesystem::path path = host::HostSettings::defaultFilePath();
    // symlink() fails when the name already exists, so an existing file has to go first. Removing
    // a file that is not there is no error.
    std::filesystem::remove(path);
    // A link to itself cannot be opened by any account. Withdrawn read permission would not stop a
    // test run as root.
    ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0) << strerror(errno);
    ASSERT_FALSE(host::HostSettings::isDefaultFileReadable());

    QAction* exit_action = child<QAction>("action_exit");
    EXPECT_TRUE(exit_action->isEnabled());
    // Exit starts enabled and each value differs from the one before, so a wait cannot succeed on
    // the old state. The last value leaves Exit disabled, which the screenshot and the final step
    // depend on.
    for (bool disabled : { true, false, true })
    {
        proto::internal::ServiceToUi message;
        message.mutable_ui_settings()->set_application_shutdown_disabled(disabled);
        send(message);
        ASSERT_TRUE(waitUntil([&]() { return exit_action->isEnabled() == !disabled; }))
            << disabled;
        // A disabled Exit stays in the menu, greyed out, and is not removed.
        EXPECT_TRUE(window_->trayMenu()->actions().contains(exit_action));
    }
    // popup() returns at once, whereas exec() would block here until the menu was closed.
    window_->trayMenu()->popup(QPoint(0, 0));
    test::saveShot(window_->trayMenu(), QStringLiteral("tray_menu_exit_disabled"));
    window_->trayMenu()->hide();

    // The settings page of such a user says why it stays shut.
    {
        // Built while the file still cannot be read. The text is checked before show(), so the
        // lock must already be settled on construction.
        ConfigDialog page;
        QLabel* locked = page.findChild<QLabel*>(QStringLiteral("label_locked"));
        ASSERT_TRUE(locked);
        EXPECT_EQ(locked->text(), QStringLiteral(
            "The host settings can only be changed with administrator rights."));
        page.show();
        test::saveShot(&page, QStringLiteral("host_settings_page_locked"));
    }

    // Readable again, the file has the last word.
    ASSERT_EQ(unlink(path.c_str()), 0);
    {
        host::HostSettings settings;
        settings.setApplicationShutdownDisabled(false);
    }
    proto::internal::ServiceToUi message;
    // The service says the opposite of the file on purpose: only if the file wins does Exit become
    // enabled.
    message.mutable_ui_settings()->set_application_shutdown_disabled(true);
    // Rewriting the file alone changes nothing; the window looks at it again when the next
    // settings message arrives.
    ASSERT_FALSE(exit_action->isEnabled());
    send(message);
    ASSERT_TRUE(waitUntil([&]() { return exit_action->isEnabled(); }));
}

TEST_F(ClientHostWindowHostTest, CloseHidesToTrayAndExitAsksFirst)
{
    QAction* show_hide = child<QAction>("action_show_hide");
    QAction* exit = child<QAction>("action_exit");
    // Compares the order too: show or hide first, Exit second.
    EXPECT_EQ(window_->trayMenu()->actions(), (QList<QAction*>{ show_hide, exit }));

    // The frame's close button only puts the window away: the offscreen platform has no
    // notification area, so it is minimised rather than hidden where nothing would lead back.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    window_->close();
    // Qt counts a minimised window as visible, so both states are checked to tell it from a hidden
    // one.
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->isMinimized());
    EXPECT_EQ(show_hide->text(), QStringLiteral("Show"));

    // The tray's context menu request changes nothing; a click toggles the window.
    emit window_->trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(window_->isMinimized());
    // The first click hides the minimised window, as it still counts as visible; the second brings
    // it back at normal size.
    emit window_->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window_->isVisible());
    emit window_->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->isMinimized());
    EXPECT_EQ(show_hide->text(), QStringLiteral("Hide"));

    // With the service linked, Exit asks; No leaves everything as it was.
    host::ModalAnswerer answerer;
    answerer.setAnswer(QStringLiteral("Confirmation"), QMessageBox::No);
    // Returns only after the question has been answered, so its text can be inspected directly.
    exit->trigger();
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_TRUE(answerer.seen()[0].text.startsWith(
        QStringLiteral("If you exit from Orvel, it will not be possible to connect")));
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->hasAgent());

    // Yes ends the program.
    answerer.setAnswer(QStringLiteral("Confirmation"), QMessageBox::Yes);
    // The new answer takes the place of the earlier No, and the same action now leads to the end
    // of the program.
    EXPECT_TRUE(test::quitsApplication([&]() { exit->trigger(); }));
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(ClientHostWindowHostTest, LosingTheServiceQuitsTheProgram)
{
    // No answer is prepared, because this way out is not expected to ask anything.
    EXPECT_TRUE(test::quitsApplication([this]() { service_.disconnectClient(); }));
    EXPECT_FALSE(window_->hasAgent());
}

} // namespace client
