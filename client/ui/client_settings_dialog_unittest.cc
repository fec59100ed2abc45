/*
 * Drives the real dialog through its widgets and compares the outcome with the router settings
 * file on disk. The fixture gives each test its own encryption key folder and starts it without a
 * settings file, so an absent file proves that nothing was stored. Form looks the widgets up by
 * object name, and the tests then type, toggle and click as a user would. Warnings are modal, so a
 * MessageBoxAnswerer has to exist before the click that may raise one.
 */
#include "client/ui/client_settings_dialog.h"

#include "base/crypto/os_crypt.h"
#include "base/settings/json_settings.h"
#include "client/router_config_storage.h"
#include "client/ui/message_box_test_util.h"
#include "client/ui/window_test_util.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace client {

namespace {

// The router settings file as the store wrote it.
base::Settings::Map storedRouterFile()
{
    // Decrypting depends on the key folder set in SetUp, so this works while that folder is still
    // in place. The map is returned by value and outlives the local file object.
    base::JsonSettings file(base::JsonSettings::Scope::APPLICATION,
                            base::JsonSettings::Encrypted::YES, "ravlin", "router_config");
    return file.constMap();
}

// The widgets of one dialog, found by object name. The dialog owns them, so a Form must not be
// used after its dialog is gone.
struct Form
{
    explicit Form(QWidget* dialog)
        : enable(dialog->findChild<QCheckBox*>("checkbox_enable_router")),
          address(dialog->findChild<QLineEdit*>("edit_address")),
          username(dialog->findChild<QLineEdit*>("edit_username")),
          password(dialog->findChild<QLineEdit*>("edit_password")),
          buttons(dialog->findChild<QDialogButtonBox*>("buttonbox"))
    {
        for (const char* name : { "label_address", "edit_address", "label_username",
                                  "edit_username", "label_password", "edit_password" })
        {
            // A name that is not found is kept as null, which makes fieldsEnabled() fail.
            fields.push_back(dialog->findChild<QWidget*>(name));
        }
    }

    // True when all six labels and edits are in the asked state. A missing widget gives false for
    // either argument, so a renamed one cannot pass unnoticed.
    bool fieldsEnabled(bool enabled) const
    {
        for (QWidget* field : fields)
        {
            if (!field || field->isEnabled() != enabled)
                return false;
        }
        return true;
    }

    QCheckBox* enable;
    QLineEdit* address;
    QLineEdit* username;
    QLineEdit* password;
    QDialogButtonBox* buttons;
    std::vector<QWidget*> fields;
};

class ClientSettingsDialogTest : public testing::Test
{
protected:
    // The application comes first because widgets need it, and the key folder is set before a test
    // touches the encrypted file. The error code overload keeps a missing file from throwing.
    void SetUp() override
    {
        test::testApplication();
        base::OSCrypt::setKeyFolderForTesting(key_folder_.path().toStdString());
        std::error_code error_code;
        std::filesystem::remove(file(), error_code);
    }

    // The key folder setting is replaced because key_folder_ is deleted together with the fixture.
    void TearDown() override
    {
        std::error_code error_code;
        std::filesystem::remove(file(), error_code);
        base::OSCrypt::setKeyFolderForTesting({});
    }

    static std::filesystem::path file()
    {
        return base::JsonSettings::filePath(base::JsonSettings::Scope::APPLICATION, "ravlin",
                                            "router_config");
    }

    QTemporaryDir key_folder_;
};

} // namespace

// With no file the stored flag reads as off, so the dialog opens with the box cleared and the
// fields disabled.
TEST_F(ClientSettingsDialogTest, CheckBoxFollowsTheStoredFlagAndDrivesTheFields)
{
    ClientSettingsDialog dialog;
    dialog.show();
    Form form(&dialog);
    EXPECT_FALSE(form.enable->isChecked());
    EXPECT_TRUE(form.fieldsEnabled(false));
    EXPECT_EQ(form.password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.address->maxLength(), 64);

    // setChecked() emits toggled, which calls setRouterFieldsEnabled() directly, so the fields can
    // be checked without running the event loop.
    form.enable->setChecked(true);
    EXPECT_TRUE(form.fieldsEnabled(true));
    form.address->setText(QStringLiteral("router.example.test:9000"));
    form.username->setText(QStringLiteral("ops"));
    form.password->setText(QStringLiteral("R0uter-pass"));
    QCoreApplication::processEvents(); // The queued fitting of the dialog to its contents.
    test::saveScreenshot(&dialog, QStringLiteral("client_settings_dialog"));
    form.enable->setChecked(false);
    EXPECT_TRUE(form.fieldsEnabled(false));

    // Cancel stores nothing.
    form.buttons->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// Each case breaks a single field and leaves the others valid, so the one warning expected belongs
// to that field. Six cases with the router on and off make twelve runs.
TEST_F(ClientSettingsDialogTest, OkChecksEveryFieldFirst)
{
    const struct
    {
        const char* address;
        const char* username;
        const char* password;
        const char* warning;
        const char* focus;
    } cases[] = {
        { "", "user", "pw", "An invalid router address was entered.", "edit_address" },
        { "bad host!", "user", "pw", "An invalid router address was entered.", "edit_address" },
        { "router.test:0", "user", "pw", "An invalid router address was entered.", "edit_address" },
        { "router.test", "", "pw",
          "The user name can not be empty and can contain only alphabet characters, numbers and "
          "_, -, . characters.", "edit_username" },
        { "router.test", "us er", "pw",
          "The user name can not be empty and can contain only alphabet characters, numbers and "
          "_, -, . characters.", "edit_username" },
        { "router.test", "user", "", "Password cannot be empty.", "edit_password" },
    };

    for (const auto& test_case : cases)
    for (const bool enabled : { true, false })
    {
        ClientSettingsDialog dialog;
        dialog.show();
        Form form(&dialog);
        // The checks apply with the router switched off as well.
        form.enable->setChecked(enabled);
        form.address->setText(QString::fromUtf8(test_case.address));
        form.username->setText(QString::fromUtf8(test_case.username));
        form.password->setText(QString::fromUtf8(test_case.password));

        // The click below does not return until the warning is closed, so the answerer is set up
        // first.
        test::MessageBoxAnswerer answerer;
        form.buttons->button(QDialogButtonBox::Ok)->click();
        // Fatal on a mismatch, because the next line indexes the list.
        ASSERT_EQ(answerer.texts().size(), 1) << test_case.address;
        EXPECT_EQ(answerer.texts()[0], QString::fromUtf8(test_case.warning));
        EXPECT_TRUE(dialog.isVisible());
        // The offending field, when it can be edited, takes the focus with its text selected.
        auto* field = dialog.findChild<QLineEdit*>(QString::fromLatin1(test_case.focus));
        ASSERT_NE(field, nullptr);
        if (enabled)
        {
            // focusWidget() names the child that would get the focus when the window is activated,
            // so the check does not need the dialog to be the active window.
            EXPECT_EQ(dialog.focusWidget(), field) << test_case.address;
            EXPECT_EQ(field->selectedText(), field->text());
        }
        EXPECT_FALSE(std::filesystem::exists(file())) << test_case.address;
    }
}

// The cases cover a host with a port, a bare address that receives the default port 8060, and an
// IPv6 host whose brackets are stripped before storing. The second one has the router off and
// still stores its values.
TEST_F(ClientSettingsDialogTest, OkStoresTheRouterAndTheFlag)
{
    const struct
    {
        const char* address;
        bool enabled;
        const char* host;
        const char* port;
    } cases[] = {
        { "router.example.test:9000", true, "router.example.test", "9000" },
        { "10.0.0.7", false, "10.0.0.7", "8060" },
        { "[::1]:8070", true, "::1", "8070" },
    };

    for (const auto& test_case : cases)
    {
        {
            // The inner block destroys this dialog before the file is read and a second dialog is
            // opened.
            ClientSettingsDialog dialog;
            dialog.show();
            Form form(&dialog);
            form.enable->setChecked(test_case.enabled);
            form.address->setText(QString::fromUtf8(test_case.address));
            form.username->setText(QStringLiteral("ops@site"));
            form.password->setText(QStringLiteral("R0uter-pass"));

            // No warning is expected here; should one appear, the check below reports its text.
            test::MessageBoxAnswerer answerer;
            form.buttons->button(QDialogButtonBox::Ok)->click();
            EXPECT_TRUE(answerer.texts().isEmpty()) << test_case.address;
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }

        const base::Settings::Map stored = storedRouterFile();
        EXPECT_EQ(stored.at("address"), test_case.host);
        EXPECT_EQ(stored.at("port"), test_case.port);
        EXPECT_EQ(stored.at("username"), "ops@site");
        EXPECT_EQ(stored.at("password"), "R0uter-pass");
        EXPECT_EQ(RouterConfigStorage().isEnabled(), test_case.enabled);

        // Opened again, the dialog shows what was stored; the port only when not the default.
        ClientSettingsDialog again;
        Form form(&again);
        EXPECT_EQ(form.enable->isChecked(), test_case.enabled);
        EXPECT_EQ(form.address->text(), QString::fromUtf8(test_case.address));
        EXPECT_EQ(form.username->text(), QStringLiteral("ops@site"));
        EXPECT_EQ(form.password->text(), QStringLiteral("R0uter-pass"));
    }
}

} // namespace client
