/*
 * Checks the password dialogs by filling in their fields, pressing Ok and comparing the warning
 * text with the expected one. Each test first stores a known password as hash and salt through
 * HostSettings, and the dialogs are then judged against it.
 */
#include "host/ui/change_password_dialog.h"
#include "host/ui/check_password_dialog.h"
#include "host/host_settings.h"
#include "host/ui/host_ui_test_util.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace host {

namespace {

// ASSERT_TRUE returns from this helper only, so a failed hash is recorded but the calling test
// goes on.
void storePassword(const char* password)
{
    base::ByteArray hash, salt;
    ASSERT_TRUE(HostSettings::createPasswordHash(password, &hash, &salt));
    HostSettings settings;
    settings.setPasswordProtection(true);
    settings.setPasswordHash(hash);
    settings.setPasswordHashSalt(salt);
}

void setText(QWidget* dialog, const char* name, const QString& text)
{
    dialog->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
}

// Presses Ok; returns the warning shown, or an empty text when there was none.
QString pressOk(QDialog* dialog)
{
    // Has to exist before the click, as the warning is read from it once click() returns.
    ModalAnswerer answerer;
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    return answerer.seen().empty() ? QString() : answerer.seen()[0].text;
}

} // namespace

TEST(PasswordDialogsTest, CheckDialogAcceptsOnlyTheStoredPassword)
{
    ScopedHostSettingsFile file;
    storePassword("Right1");

    CheckPasswordDialog dialog;
    dialog.show();
    setText(&dialog, "edit_pass", QStringLiteral("wrong"));
    EXPECT_EQ(pressOk(&dialog), QStringLiteral("You entered an incorrect password."));
    // A refused password leaves the dialog open, so the same dialog can take the second attempt.
    EXPECT_TRUE(dialog.isVisible());

    setText(&dialog, "edit_pass", QStringLiteral("Right1"));
    EXPECT_EQ(pressOk(&dialog), QString());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(PasswordDialogsTest, ChangeDialogChecksInOrder)
{
    ScopedHostSettingsFile file;
    storePassword("Old1");

    struct Case
    {
        const char* old_password;
        const char* new_password;
        const char* repeat;
        const char* warning;
    };
    // Each failing row passes the checks before its own. The third has an empty new password and a
    // repeat of "x", which do not match either, yet expects the empty warning, so that check must
    // come before the comparison.
    const Case cases[] = {
        { "", "a", "a", "You must enter your old password." },
        { "Bad", "a", "a", "You entered an incorrect old password." },
        { "Old1", "", "x", "New password cannot be empty." },
        { "Old1", "a", "b", "The passwords entered do not match." },
        { "Old1", "new", "new", "" },
    };

    for (const Case& test_case : cases)
    {
        ChangePasswordDialog dialog(ChangePasswordDialog::Mode::CHANGE_PASSWORD);
        dialog.show();
        setText(&dialog, "edit_old_pass", QString::fromLatin1(test_case.old_password));
        setText(&dialog, "edit_new_pass", QString::fromLatin1(test_case.new_password));
        setText(&dialog, "edit_new_pass_repeat", QString::fromLatin1(test_case.repeat));
        EXPECT_EQ(pressOk(&dialog), QString::fromLatin1(test_case.warning));
        // An empty warning marks the row that succeeds.
        if (!*test_case.warning)
        {
            EXPECT_EQ(dialog.newPassword(), QStringLiteral("new"));
        }
    }

    // In this mode there is no old password to ask for, so pressing Ok on untouched fields goes
    // straight to the empty check.
    ChangePasswordDialog first(ChangePasswordDialog::Mode::NEW_PASSWORD);
    first.show();
    EXPECT_FALSE(first.findChild<QLineEdit*>(QStringLiteral("edit_old_pass"))->isVisible());
    EXPECT_EQ(pressOk(&first), QStringLiteral("Password cannot be empty."));
}

} // namespace host
