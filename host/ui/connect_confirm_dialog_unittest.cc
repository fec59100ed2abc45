/*
 * Checks the connection question from the outside: its wording, its countdown, its buttons and how
 * it shows names sent by a peer. Most countdown steps are made by calling the timer slot directly,
 * so a 60-second case needs no waiting; one test runs the real timer. Results are read from the
 * label text and from the dialog's result code.
 */
#include "host/ui/connect_confirm_dialog.h"

#include "host/ui/host_ui_test_util.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace host {

namespace {

// The time-out is in milliseconds, and 0 asks for the countdown that ends in a rejection.
proto::internal::ConnectConfirmationRequest request(uint32_t timeout,
                                                   const std::string& user = "alice",
                                                   const std::string& computer = "office-pc")
{
    proto::internal::ConnectConfirmationRequest result;
    result.set_id(11);
    result.set_timeout(timeout);
    result.set_user_name(user);
    result.set_computer_name(computer);
    result.set_session_type(proto::SESSION_TYPE_DESKTOP_MANAGE);
    return result;
}

QString message(ConnectConfirmDialog* dialog)
{
    return dialog->findChild<QLabel*>(QStringLiteral("label_msg"))->text();
}

// The slot is private, so it is called by name through the meta-object system. The string must
// match the slot's name, which the compiler does not check.
void tick(ConnectConfirmDialog* dialog)
{
    QMetaObject::invokeMethod(dialog, "onTimeout", Qt::DirectConnection);
}

} // namespace

TEST(ConnectConfirmDialogTest, CountdownWordingAndEnd)
{
    struct Case
    {
        uint32_t timeout;
        int seconds;
        const char* wording;
        int result;
    };
    // The third case is a time-out below one second: it is cut to 0 seconds but still counts as a
    // time-out, so it ends in an accept.
    const Case cases[] = {
        { 10000, 10, "automatically accepted after 10 seconds", QDialog::Accepted },
        { 0, 60, "automatically rejected after 60 seconds", QDialog::Rejected },
        { 500, 0, "automatically accepted after 0 seconds", QDialog::Accepted },
    };

    for (const Case& test_case : cases)
    {
        ConnectConfirmDialog dialog(request(test_case.timeout));
        dialog.show();
        EXPECT_EQ(dialog.secondsLeft(), test_case.seconds);
        EXPECT_TRUE(message(&dialog).contains(QLatin1String(test_case.wording)))
            << message(&dialog).toStdString();
        EXPECT_TRUE(message(&dialog).contains(QLatin1String("<b>Allow the connection?</b>")));

        // A dialog that starts at 0 seconds closes on its first tick and has no next text to
        // check.
        if (test_case.seconds > 1)
        {
            tick(&dialog);
            EXPECT_EQ(dialog.secondsLeft(), test_case.seconds - 1);
            EXPECT_TRUE(message(&dialog).contains(
                QStringLiteral("after %1 seconds").arg(test_case.seconds - 1)));
        }
        // Ticks until the dialog closes itself, so a countdown that never ended would hang here.
        while (dialog.isVisible())
            tick(&dialog);
        EXPECT_EQ(dialog.result(), test_case.result);
    }
}

TEST(ConnectConfirmDialogTest, RealTimerAcceptsAtTheEnd)
{
    // 1000 ms is one second, so a single real tick ends exec().
    ConnectConfirmDialog dialog(request(1000));
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

TEST(ConnectConfirmDialogTest, ButtonsAndEscape)
{
    {
        ConnectConfirmDialog dialog(request(10000));
        dialog.show();
        auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("button_box"));
        box->button(QDialogButtonBox::No)->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
    }
    {
        ConnectConfirmDialog dialog(request(0));
        dialog.show();
        auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("button_box"));
        box->button(QDialogButtonBox::Yes)->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    {
        ConnectConfirmDialog dialog(request(10000));
        dialog.show();
        // Escape does not go through the button box slot; QDialog itself rejects.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

TEST(ConnectConfirmDialogTest, PeerNamesAreEscapedAndCapped)
{
    const std::string long_name(500, 'x');
    ConnectConfirmDialog dialog(request(15000, "<img src=x>&bob", long_name));
    dialog.show();
    // Lets the event loop run, so the delayed resizing and centring are done before the picture is
    // taken.
    QTest::qWait(50);
    saveScreenshot(&dialog, QStringLiteral("confirmation"));

    const QString text = message(&dialog);
    EXPECT_TRUE(text.contains(QLatin1String("<b>&lt;img src=x&gt;&amp;bob</b>")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("<img")));
    // The last of the 64 characters is the ellipsis, so a run of 63 is found and a run of 64 is
    // not.
    EXPECT_FALSE(text.contains(QString(ConnectConfirmDialog::kMaxNameLength, QLatin1Char('x'))));
    EXPECT_TRUE(text.contains(QString(ConnectConfirmDialog::kMaxNameLength - 1, QLatin1Char('x'))));
    EXPECT_TRUE(text.contains(QLatin1String("Desktop Manage")));
}

} // namespace host
