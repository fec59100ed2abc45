/*
 * Drives UserDialog as a user would: the tests put text in its fields, press Ok, answer the
 * message box that comes up and look at what the dialog kept in user(). pressOk() hands back the
 * text of the first message box, so an empty string means the input went through without a
 * question. The tests cover the checks on a new account, the weak-password question, the main
 * program's build, and an existing account whose salt and verifier must survive an edit.
 */
#include "host/ui/user_dialog.h"

#include "host/ui/host_ui_test_util.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace host {

namespace {

void fill(UserDialog* dialog, const QString& name, const QString& password,
          const QString& repeat)
{
    dialog->findChild<QLineEdit*>(QStringLiteral("edit_username"))->setText(name);
    dialog->findChild<QLineEdit*>(QStringLiteral("edit_password"))->setText(password);
    dialog->findChild<QLineEdit*>(QStringLiteral("edit_password_repeat"))->setText(repeat);
}

// The click runs the dialog's whole Ok handling before it returns, message box included, which is
// why |answerer| has to be in place beforehand. Tests call setAnswer() before this function, so
// clear() must leave chosen answers alone and drop only the boxes seen so far.
QString pressOk(UserDialog* dialog, ModalAnswerer* answerer)
{
    answerer->clear();
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    return answerer->seen().empty() ? QString() : answerer->seen()[0].text;
}

const QString kNameMessage = QStringLiteral(
    "The user name can not be empty and can contain only alphabet characters, numbers and _, -, "
    "., @ characters.");

} // namespace

TEST(UserDialogTest, NewAccountChecks)
{
    struct Case
    {
        QString name;
        QString password;
        QString repeat;
        QString warning;
    };
    // BOB clashes with the existing bob, so names are compared without case, and 65 characters are
    // too many for a name as well as for a password. The empty and the 65-letter passwords get the
    // length message, not the weak-password question, so length is judged before strength.
    const Case cases[] = {
        { QString(), "Passw0rd", "Passw0rd", kNameMessage },
        { QString(65, 'a'), "Passw0rd", "Passw0rd", kNameMessage },
        { "with space", "Passw0rd", "Passw0rd", kNameMessage },
        { "BOB", "Passw0rd", "Passw0rd", "The username you entered already exists." },
        { "ann", "Passw0rd", "Passw0rx", "The passwords you entered do not match." },
        { "ann", "", "", "Password can not be empty and should not exceed 64 characters." },
        { "ann", QString(65, 'A'), QString(65, 'A'),
          "Password can not be empty and should not exceed 64 characters." },
    };

    ModalAnswerer answerer;
    for (const Case& test_case : cases)
    {
        // A new dialog for each row, so no text or state carries over from the one before.
        UserDialog dialog(base::User(), { QStringLiteral("bob") });
        dialog.show();
        fill(&dialog, test_case.name, test_case.password, test_case.repeat);
        EXPECT_EQ(pressOk(&dialog, &answerer), test_case.warning);
        EXPECT_TRUE(dialog.isVisible());
    }

    // Every allowed mark and a strong password: accepted with all session types by default.
    UserDialog dialog(base::User(), { QStringLiteral("bob") });
    dialog.show();
    fill(&dialog, QStringLiteral("a-b.c@d_9"), QStringLiteral("Passw0rd"), QStringLiteral("Passw0rd"));
    EXPECT_EQ(pressOk(&dialog, &answerer), QString());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.user().name, u"a-b.c@d_9");
    // All five session bits, 31 in total. Flag 1 marks the account as enabled; a disabled one gets
    // 0, as a later test shows.
    EXPECT_EQ(dialog.user().sessions, 1u | 2u | 4u | 8u | 16u);
    EXPECT_EQ(dialog.user().flags, 1u);
    EXPECT_TRUE(dialog.user().isValid());
}

TEST(UserDialogTest, WeakPasswordQuestion)
{
    ModalAnswerer answerer;
    // Each is one step from Passw0rd, which passes without a question: the first has no capital
    // letter, the second has seven characters instead of eight.
    for (const char* weak : { "passw0rd", "Passw0r" })
    {
        // Yes: enter another one; the fields are cleared and the dialog stays.
        UserDialog dialog(base::User(), {});
        dialog.show();
        fill(&dialog, QStringLiteral("ann"), QString::fromLatin1(weak), QString::fromLatin1(weak));
        answerer.setAnswer(QStringLiteral("Warning"), QMessageBox::Yes);
        EXPECT_TRUE(pressOk(&dialog, &answerer).contains(QLatin1String("security requirements")));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.findChild<QLineEdit*>(QStringLiteral("edit_password"))->text().isEmpty());

        // No: the weak password is kept.
        fill(&dialog, QStringLiteral("ann"), QString::fromLatin1(weak), QString::fromLatin1(weak));
        answerer.setAnswer(QStringLiteral("Warning"), QMessageBox::No);
        pressOk(&dialog, &answerer);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
}

TEST(UserDialogTest, MainProgramVariant)
{
    // Four session types: no system information; an account that had it loses it on Ok.
    base::User user = base::User::create(u"ann", u"Passw0rd");
    // Bits 1, 8 and 16 make 25; Ok has to take away the 8 and leave 17.
    user.sessions = 1u | 8u | 16u;
    {
        UserDialog dialog(user, {}, nullptr, ProgramVariant::MAIN_PROGRAM);
        dialog.show();
        QTreeWidget* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("tree_sessions"));
        ASSERT_EQ(tree->topLevelItemCount(), 4);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            EXPECT_NE(tree->topLevelItem(i)->data(0, Qt::UserRole).toUInt(), 8u);
        saveScreenshot(&dialog, QStringLiteral("user_dialog_main_program"));

        ModalAnswerer answerer;
        // No message box: the password was not touched, so it is not checked.
        EXPECT_EQ(pressOk(&dialog, &answerer), QString());
        EXPECT_EQ(dialog.user().sessions, 1u | 16u);
    }

    // The weak-password question asks whether to go on: Yes keeps it, No clears the fields.
    ModalAnswerer answerer;
    UserDialog dialog(base::User(), {}, nullptr, ProgramVariant::MAIN_PROGRAM);
    dialog.show();
    fill(&dialog, QStringLiteral("ann"), QStringLiteral("weak"), QStringLiteral("weak"));
    answerer.setAnswer(QStringLiteral("Warning"), QMessageBox::No);
    // The answers mean the reverse of those in the HOST build, so the wording of the question is
    // checked along with the result.
    EXPECT_TRUE(pressOk(&dialog, &answerer).endsWith(QLatin1String("Do you want to continue?")));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.findChild<QLineEdit*>(QStringLiteral("edit_password"))->text().isEmpty());

    fill(&dialog, QStringLiteral("ann"), QStringLiteral("weak"), QStringLiteral("weak"));
    answerer.setAnswer(QStringLiteral("Warning"), QMessageBox::Yes);
    pressOk(&dialog, &answerer);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // A new account starts with every type this build offers: 1 + 2 + 4 + 16 = 23, without the 8.
    EXPECT_EQ(dialog.user().sessions, 1u | 2u | 4u | 16u);
}

TEST(UserDialogTest, ExistingAccountKeepsItsSecretsUnlessChanged)
{
    base::User user = base::User::create(u"carl", u"Passw0rd");
    user.sessions = 1 | 16;
    user.flags = 1;

    ModalAnswerer answerer;
    {
        UserDialog dialog(user, {});
        dialog.show();
        auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("edit_password"));
        EXPECT_FALSE(password->isEnabled());
        // The hint is the field's own text, not a placeholder, so Ok must not take it for a
        // password; the salt and verifier checks below would show that.
        EXPECT_EQ(password->text(), QStringLiteral("Double-click to change"));

        // No session type and disabled.
        dialog.findChild<QPushButton*>(QStringLiteral("button_check_none"))->click();
        dialog.findChild<QCheckBox*>(QStringLiteral("checkbox_disable_user"))->setChecked(true);
        EXPECT_EQ(pressOk(&dialog, &answerer), QString());
        EXPECT_EQ(dialog.user().salt, user.salt);
        EXPECT_EQ(dialog.user().verifier, user.verifier);
        EXPECT_EQ(dialog.user().sessions, 0u);
        EXPECT_EQ(dialog.user().flags, 0u);
    }
    {
        // Editing the name opens the password fields, which then must be filled.
        UserDialog dialog(user, {});
        dialog.show();
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("edit_username"));
        name->setFocus();
        // A key press goes through the field like typing; setText() would not emit textEdited().
        QTest::keyClick(name, Qt::Key_X);
        auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("edit_password"));
        EXPECT_TRUE(password->isEnabled());
        EXPECT_TRUE(password->text().isEmpty());
        // With the fields open and empty, Ok is refused: the old verifier is no longer enough once
        // the name has been edited.
        EXPECT_EQ(pressOk(&dialog, &answerer),
                  QStringLiteral("Password can not be empty and should not exceed 64 characters."));
    }
}

} // namespace host
