/*
 * Drives the real dialog through its widgets, found by object name, and checks validation, the
 * one-time password mode, focus, echo mode and the wiping of the password. pressOk() is needed
 * because a refused Ok opens a modal warning that blocks the click until it is answered. The
 * wiping test keeps a string that shares the field's buffer beyond the dialog's life, so that it
 * can look at the characters afterwards.
 */
#include "client/ui/authorization_dialog.h"

#include "client/ui/window_test_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace client {

namespace {

// Presses Ok on the dialog; answers a warning that opens and returns its text.
QString pressOk(AuthorizationDialog* dialog)
{
    QString warning;
    QTimer timer;
    timer.setInterval(10);
    // QMessageBox::warning() runs its own event loop inside the click, and this timer fires in
    // that loop to close the box. It must therefore be started before the click. When no warning
    // opens, the text stays null, which compares equal to the QString() of the accepted cases.
    QObject::connect(&timer, &QTimer::timeout, [&]()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            QMessageBox* box = qobject_cast<QMessageBox*>(widget);
            // topLevelWidgets() lists hidden windows too, so only a box that is on screen is
            // answered.
            if (box && box->isVisible())
            {
                warning = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    timer.start();
    dialog->findChild<QDialogButtonBox*>("buttonbox")->button(QDialogButtonBox::Ok)->click();
    return warning;
}

} // namespace

TEST(AuthorizationDialogTest, ChecksTheFieldsBeforeAccepting)
{
    test::testApplication();

    struct Case
    {
        bool one_time;
        QString user;
        QString password;
        QString warning;
    };
    // With the one-time box checked, a missing name is no obstacle: the second case is accepted,
    // and the last one complains about the password alone.
    const Case cases[] = {
        { false, "alice", "secret", QString() },
        { true, QString(), "secret", QString() },
        { false, QString(), "secret", "Username cannot be empty." },
        { false, "alice", QString(), "Password cannot be empty." },
        { true, QString(), QString(), "Password cannot be empty." },
    };
    for (const Case& c : cases)
    {
        AuthorizationDialog dialog;
        // The box comes before the name, because toggling it would clear a name already set.
        dialog.setOneTimePassword(c.one_time);
        dialog.setUserName(c.user);
        dialog.setPassword(c.password);
        dialog.show();

        EXPECT_EQ(pressOk(&dialog), c.warning);
        if (c.warning.isEmpty())
        {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_FALSE(dialog.isVisible());
        }
        else
        {
            // Left open with the fields as they were.
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.userName(), c.user);
            EXPECT_EQ(dialog.password(), c.password);
        }
    }
}

TEST(AuthorizationDialogTest, OneTimePasswordHidesAndClearsTheUserName)
{
    test::testApplication();

    AuthorizationDialog dialog;
    dialog.setUserName("typed before");
    dialog.setOneTimePassword(true);
    // The dialog has not been shown yet, so isVisible() would be false for every child. isHidden()
    // tells whether the widget itself was hidden.
    EXPECT_TRUE(dialog.userNameEdit()->isHidden());
    EXPECT_TRUE(dialog.findChild<QLabel*>("label_username")->isHidden());
    EXPECT_EQ(dialog.userName(), QString());

    dialog.setOneTimePassword(false);
    EXPECT_FALSE(dialog.userNameEdit()->isHidden());
    // Unchecking brings the field back, but not the name typed before.
    EXPECT_EQ(dialog.userName(), QString());

    // Cancel rejects.
    dialog.show();
    dialog.findChild<QDialogButtonBox*>("buttonbox")->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(AuthorizationDialogTest, FocusAndShowPassword)
{
    test::testApplication();

    AuthorizationDialog dialog;
    dialog.setUserName("alice");
    dialog.show();
    dialog.activateWindow();
    // hasFocus() is true only in the active window, so the checks have to wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_TRUE(dialog.passwordEdit()->hasFocus());

    QPushButton* show = dialog.findChild<QPushButton*>("button_show_password");
    EXPECT_EQ(dialog.passwordEdit()->echoMode(), QLineEdit::Password);
    show->click();
    EXPECT_EQ(dialog.passwordEdit()->echoMode(), QLineEdit::Normal);
    show->click();
    EXPECT_EQ(dialog.passwordEdit()->echoMode(), QLineEdit::Password);
    // The four hints of the hidden state add up: hidden text 0x1, sensitive data 0x2, no auto
    // uppercase 0x4 and no predictive text 0x40 give 0x47.
    EXPECT_EQ(static_cast<int>(dialog.passwordEdit()->inputMethodHints()), 0x47);

    AuthorizationDialog empty;
    empty.show();
    empty.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&empty));
    // The constructor put the focus on the password field; showEvent() moves it here because the
    // name is empty.
    EXPECT_TRUE(empty.userNameEdit()->hasFocus());
}

TEST(AuthorizationDialogTest, TheTypedPasswordIsWipedAndTheBoxRemembered)
{
    test::testApplication();

    QString shared_with_the_field;
    {
        AuthorizationDialog dialog;
        dialog.setOneTimePassword(true);
        dialog.show();
        dialog.passwordEdit()->setFocus();
        // Typed key by key, the text gets a writable buffer of its own, unlike a literal, so
        // wipe() takes the path that overwrites.
        QTest::keyClicks(dialog.passwordEdit(), "hunter2");
        EXPECT_EQ(dialog.password(), QString("hunter2"));
        // Shares the field's characters; the dialog's end overwrites them in place.
        shared_with_the_field = dialog.password();
    }
    // wipe() clears only its own handle, so this string keeps its length: the seven characters of
    // "hunter2" have become seven zeros.
    EXPECT_EQ(shared_with_the_field, QString(7, QChar(0)));
    EXPECT_TRUE(QSettings(QSettings::IniFormat, QSettings::UserScope, "ravlin", "client")
                    .value("OneTimePasswordChecked").toBool());

    // A literal put into the field is left alone (read-only), the field still emptied.
    AuthorizationDialog literal;
    literal.setPassword(QStringLiteral("literal"));
    QString copy = literal.password();
    AuthorizationDialog::wipe(&copy);
    EXPECT_TRUE(copy.isEmpty());
}

} // namespace client
