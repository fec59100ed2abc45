/*
 * Checks what session windows share. The text functions are called directly, with listed codes and
 * with values that fall through to their defaults. A real file manager window is then pointed at a
 * closed port, to see that a failure leaves just the status dialog and that closing this dialog
 * destroys the window.
 */
#include "client/ui/session_window.h"

#include "client/client_test_util.h"
#include "client/ui/qt_file_manager_window.h"
#include "client/ui/window_test_util.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <gtest/gtest.h>

namespace client {

namespace {

using test::closedPort;

// Both credentials are filled in, so connectToHost skips its modal authorization dialog, which
// would block the test.
Config config(uint16_t port)
{
    Config result;
    result.address_or_id = u"127.0.0.1";
    result.port = port;
    result.username = u"user";
    result.password = u"secret";
    result.session_type = proto::SESSION_TYPE_FILE_TRANSFER;
    return result;
}

} // namespace

TEST(SessionWindowTest, TextsOfErrors)
{
    test::testApplication();
    using Net = base::NetworkChannel::ErrorCode;
    using Auth = base::Authenticator::ErrorCode;

    EXPECT_EQ(SessionWindow::netErrorToString(Net::CONNECTION_REFUSED),
              QString("Connection was refused by the peer (or timed out)."));
    // SUCCESS is not an error and has no text of its own, so it gets the same one as the made-up
    // code 99.
    EXPECT_EQ(SessionWindow::netErrorToString(Net::SUCCESS), QString("An unknown error occurred."));
    EXPECT_EQ(SessionWindow::netErrorToString(static_cast<Net>(99)),
              QString("An unknown error occurred."));
    EXPECT_EQ(SessionWindow::authErrorToString(Auth::ACCESS_DENIED),
              QString("Wrong user name or password."));
    EXPECT_EQ(SessionWindow::authErrorToString(Auth::UNKNOWN_ERROR),
              QString("An unknown error occurred."));
    EXPECT_EQ(SessionWindow::authErrorToString(Auth::HOST_BUSY),
              QString("The host is too busy to check the password. Try again later."));
    EXPECT_EQ(SessionWindow::sessionTypeToString(proto::SESSION_TYPE_TEXT_CHAT), QString("Text Chat"));
    EXPECT_EQ(SessionWindow::sessionTypeToString(static_cast<proto::SessionType>(3)), QString());
}

TEST(SessionWindowTest, AFailedConnectionLeavesOnlyTheStatusDialog)
{
    test::testApplication();

    QPointer<QtFileManagerWindow> window = new QtFileManagerWindow();
    window->setAttribute(Qt::WA_DeleteOnClose);
    const uint16_t port = closedPort();
    ASSERT_TRUE(window->connectToHost(config(port)));
    // No computer name is set in the config, so the title falls back to the address.
    EXPECT_EQ(window->windowTitle(), QString("127.0.0.1 - File Transfer"));
    // The first client still exists, so the second call is refused before it touches the title or
    // the connection.
    EXPECT_FALSE(window->connectToHost(config(closedPort())));

    ASSERT_TRUE(test::waitFor([&]()
    {
        // The dialog appears only when onStarted has run, so early polls see null. Its text is
        // read as a Qt property, which needs no knowledge of the widget's class.
        QWidget* edit = window->statusDialog()
                            ? window->statusDialog()->findChild<QWidget*>("edit_status")
                            : nullptr;
        return edit && edit->property("plainText").toString().contains("refused");
    }));

    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->statusDialog()->isVisible());
    const QString text =
        window->statusDialog()->findChild<QWidget*>("edit_status")->property("plainText").toString();
    EXPECT_TRUE(text.contains(QString("Attempt to connect to 127.0.0.1:%1.").arg(port))) << text.toStdString();

    // Dismissing the status dialog ends the window.
    window->statusDialog()->close();
    ASSERT_TRUE(test::waitFor([&]() { return window.isNull(); }));
}

} // namespace client
