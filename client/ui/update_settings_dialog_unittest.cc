/*
 * Drives the update settings dialog through its child widgets and checks what a click on Cancel or
 * Ok leaves in the settings file. Each test starts with both keys removed, edits the form and
 * clicks a button. The results are then read back directly from the ini file, and after Ok also
 * through ClientSettings and a newly opened dialog.
 */
#include "client/ui/update_settings_dialog.h"

#include "client/ui/client_settings.h"
#include "client/ui/message_box_test_util.h"
#include "client/ui/window_test_util.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

namespace client {

namespace {

// QSettings cannot be copied, so this has to stay a single return expression that builds the
// caller's object in place. The scope and names must match the place the dialog writes to, or the
// checks look at an unrelated file.
QSettings rawSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("ravlin"),
                     QStringLiteral("client"));
}

// The widgets belong to the dialog, so a Form must not be used after it. findChild() gives null
// for an unknown object name: a widget renamed in the dialog has to be renamed here too.
struct Form
{
    explicit Form(UpdateSettingsDialog* dialog)
        : check_updates(dialog->findChild<QCheckBox*>("checkbox_check_updates")),
          custom(dialog->findChild<QCheckBox*>("checkbox_custom_server")),
          server(dialog->findChild<QLineEdit*>("edit_server")),
          buttons(dialog->findChild<QDialogButtonBox*>("button_box"))
    {
    }

    QCheckBox* check_updates;
    QCheckBox* custom;
    QLineEdit* server;
    QDialogButtonBox* buttons;
};

class UpdateSettingsDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the first QSettings: unless the binary already has an application object,
        // this call points XDG_CONFIG_HOME at a temporary folder, and the removals below then act
        // there. That folder lasts for the whole process, so values left by one test would be seen
        // by the next.
        test::testApplication();
        QSettings settings = rawSettings();
        settings.remove(QStringLiteral("CheckUpdates"));
        settings.remove(QStringLiteral("UpdateServer"));
    }
};

} // namespace

TEST_F(UpdateSettingsDialogTest, FreshProfileShowsTheDefault)
{
    UpdateSettingsDialog dialog;
    dialog.show();
    Form form(&dialog);
    EXPECT_TRUE(form.check_updates->isChecked());
    EXPECT_FALSE(form.custom->isChecked());
    EXPECT_FALSE(form.server->isEnabled());
    EXPECT_EQ(form.server->text(), QString::fromLatin1(ClientSettings::kDefaultUpdateServer));
    test::saveScreenshot(&dialog, QStringLiteral("update_settings_dialog"));

    form.check_updates->setChecked(false);
    form.buttons->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(dialog.isVisible());
    // contains() tells an absent key from one stored with its default value; Cancel must write
    // neither.
    EXPECT_FALSE(rawSettings().contains(QStringLiteral("CheckUpdates")));
    EXPECT_FALSE(rawSettings().contains(QStringLiteral("UpdateServer")));
}

TEST_F(UpdateSettingsDialogTest, OkStoresWhatTheFormShows)
{
    const QString kDefault = QString::fromLatin1(ClientSettings::kDefaultUpdateServer);
    const QString kUpperCased = kDefault.toUpper();
    const struct
    {
        const char* name;
        QString typed;
        bool uncheck_after_typing;
        QString stored;
    } cases[] = {
        { "custom address", QStringLiteral("https://updates.example.test/api"), false,
          QStringLiteral("https://updates.example.test/api") },
        { "custom, then unchecked: the default, stored explicitly", QStringLiteral("https://x.test"),
          true, kDefault },
        { "differs only in case", kUpperCased, false, kUpperCased },
        { "empty", QString(), false, QString() },
    };

    // The keys are not removed between rows, so each dialog opens on what the row before stored:
    // the second row starts with the custom address of the first.
    for (const auto& test_case : cases)
    {
        {
            UpdateSettingsDialog dialog;
            dialog.show();
            Form form(&dialog);
            form.check_updates->setChecked(false);
            form.custom->setChecked(true);
            EXPECT_TRUE(form.server->isEnabled());
            form.server->setText(test_case.typed);
            if (test_case.uncheck_after_typing)
            {
                // Clearing the box must put the default back in place of the typed text, and Ok
                // then stores that default.
                form.custom->setChecked(false);
                EXPECT_EQ(form.server->text(), kDefault);
            }
            form.buttons->button(QDialogButtonBox::Ok)->click();
            EXPECT_FALSE(dialog.isVisible());
        }

        EXPECT_EQ(rawSettings().value(QStringLiteral("UpdateServer")).toString(), test_case.stored)
            << test_case.name;
        EXPECT_FALSE(ClientSettings().checkUpdates());
        EXPECT_EQ(ClientSettings().updateServer(), test_case.stored) << test_case.name;

        // Opened again: a stored address other than the default counts as custom.
        UpdateSettingsDialog again;
        Form form(&again);
        // The second row stored the default, so here the box must be clear and the field disabled
        // again.
        EXPECT_EQ(form.custom->isChecked(), test_case.stored != kDefault) << test_case.name;
        EXPECT_EQ(form.server->isEnabled(), test_case.stored != kDefault) << test_case.name;
        EXPECT_EQ(form.server->text(), test_case.stored);
        EXPECT_FALSE(form.check_updates->isChecked());
    }
}

} // namespace client
