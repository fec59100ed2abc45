/*
 * Drives the real settings dialog through its widgets and checks what ends up in the settings file
 * and in a fake service manager. Widgets are looked up by object name, edited, and committed
 * through the button box; a new HostSettings object or the raw file then shows what was stored.
 * Message boxes and nested dialogs are modal and would block a test, so a ModalAnswerer has to
 * exist before a click that is expected to open one.
 */
#include "host/ui/config_dialog.h"

#include "base/peer/user_list.h"
#include "base/settings/json_settings.h"
#include "base/win/fake_systemctl_test_util.h"
#include "base/win/service_controller.h"
#include "host/host_settings.h"
#include "host/ui/host_ui_test_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace host {

namespace {

// Returns the raw text of a file so that two states of it can be compared as a whole. Streaming
// the buffer keeps blanks and line ends, which reading word by word would lose. A file that cannot
// be opened gives empty text, not an error.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Finds a widget by type and object name, so the names in the dialog's form are part of what these
// tests rely on: after a rename they still compile and fail here at run time. The failure names
// the widget and null goes back to the caller, since a gtest ASSERT cannot be used in a function
// that returns a value.
template <class T>
T* child(QWidget* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// gtest builds a new fixture object for each test, so the settings file guard, the directory and
// the fake systemctl are in place before a test body runs and are torn down after it.
class ConfigDialogTest : public testing::Test
{
protected:
    // Clicks the real button instead of calling accept(), so the test takes the same route through
    // the button box as a user.
    void press(ConfigDialog* dialog, QDialogButtonBox::StandardButton which)
    {
        child<QDialogButtonBox>(dialog, "button_box")->button(which)->click();
    }

    ScopedHostSettingsFile file_;
    QTemporaryDir temp_;
    // Takes the path of temp_, so temp_ has to be declared first. Destruction runs the other way
    // round: the fake goes while its directory still exists.
    base::win::test::ScopedFakeSystemctl systemctl_{ temp_.path().toStdString() };
};

} // namespace

// Takes settings in both directions: stored values must show up in the widgets, and edits must
// come back out of a new HostSettings object. The units differ on the two sides: 30 * 60000 ms
// shows as 30 minutes and 45000 ms as 45 seconds, and saving turns 1440 minutes into 1440 * 60000
// ms.
TEST_F(ConfigDialogTest, ShowsAndSavesEveryKey)
{
    // Kept outside the block so that it outlives the HostSettings object that fills it. The
    // comparison at the end catches a save that gives the user list a new seed key.
    base::ByteArray seed_key;
    {
        HostSettings settings;
        settings.setTcpPort(7001);
        settings.setOneTimePassword(true);
        settings.setOneTimePasswordExpire(30 * 60000);
        settings.setOneTimePasswordCharacters(3);
        settings.setOneTimePasswordLength(9);
        settings.setConnConfirm(true);
        settings.setAutoConnConfirmInterval(45000);
        settings.setConnConfirmNoUserAction(1);
        settings.setRouterEnabled(true);
        settings.setRouterAddress(u"::1");
        settings.setRouterPort(9000);
        settings.setRouterPublicKey(base::ByteArray(32, 0x11));
        settings.setUpdateServer(u"https://mine.example.test");
        settings.setPreferredVideoCapturer(2);
        settings.setApplicationShutdownDisabled(true);
        base::UserList users;
        base::User user = base::User::create(u"zoe", u"Passw0rd");
        user.sessions = 4;
        user.flags = 1;
        users.add(user);
        settings.setUserList(users);
        seed_key = settings.userList()->seedKey();
    }

    ConfigDialog dialog;
    dialog.show();

    EXPECT_EQ(child<QSpinBox>(&dialog, "spinbox_port")->value(), 7001);
    EXPECT_EQ(child<QComboBox>(&dialog, "combobox_onetime_pass_change")->currentData().toInt(), 30);
    EXPECT_EQ(child<QComboBox>(&dialog, "combobox_onetime_pass_chars")->currentText(),
              QStringLiteral("Letters"));
    EXPECT_EQ(child<QSpinBox>(&dialog, "spinbox_onetime_pass_char_count")->value(), 9);
    EXPECT_EQ(child<QComboBox>(&dialog, "combobox_conn_confirm_auto")->currentData().toInt(), 45);
    EXPECT_EQ(child<QComboBox>(&dialog, "combobox_no_user_action")->currentData().toInt(), 1);
    // The IPv6 address is shown in brackets, because its own colons could not be told from the one
    // before the port.
    EXPECT_EQ(child<QLineEdit>(&dialog, "edit_router_address")->text(), QStringLiteral("[::1]:9000"));
    // The key is shown as hex, two digits a byte: 32 bytes of 0x11 give 64 ones.
    EXPECT_EQ(child<QPlainTextEdit>(&dialog, "edit_router_public_key")->toPlainText(),
              QString(64, QLatin1Char('1')));
    EXPECT_TRUE(child<QCheckBox>(&dialog, "checkbox_use_custom_server")->isChecked());
    EXPECT_EQ(child<QComboBox>(&dialog, "combo_video_capturer")->currentText(), QStringLiteral("GDI"));
    EXPECT_TRUE(child<QCheckBox>(&dialog, "checkbox_disable_shutdown")->isChecked());
    EXPECT_EQ(child<QTreeWidget>(&dialog, "tree_users")->topLevelItem(0)->text(0),
              QStringLiteral("zoe"));
    // Filling the widgets from the file must not count as an edit, so Apply is still disabled
    // here.
    EXPECT_FALSE(child<QDialogButtonBox>(&dialog, "button_box")
                     ->button(QDialogButtonBox::Apply)->isEnabled());

    child<QSpinBox>(&dialog, "spinbox_port")->setValue(7002);
    child<QComboBox>(&dialog, "combobox_onetime_pass_change")->setCurrentIndex(6);
    child<QComboBox>(&dialog, "combobox_onetime_pass_chars")->setCurrentIndex(0);
    child<QSpinBox>(&dialog, "spinbox_onetime_pass_char_count")->setValue(12);
    // Switching the option off must not lose the values that belong to it: the expiry, characters
    // and length set just above are still expected in the file.
    child<QCheckBox>(&dialog, "checkbox_onetime_password")->setChecked(false);
    child<QComboBox>(&dialog, "combobox_conn_confirm_auto")->setCurrentIndex(1);
    child<QComboBox>(&dialog, "combobox_no_user_action")->setCurrentIndex(0);
    child<QCheckBox>(&dialog, "checkbox_conn_confirm_require")->setChecked(false);
    // No port is given, so 8060 is expected after the save and not the 9000 stored before.
    child<QLineEdit>(&dialog, "edit_router_address")->setText(QStringLiteral("router.example.test"));
    // Blanks and dashes in a pasted key are ignored. The first part holds 8 digits and the second
    // 56, together 64 digits or 32 bytes of 0x22.
    child<QPlainTextEdit>(&dialog, "edit_router_public_key")
        ->setPlainText(QStringLiteral("22 22 22 22-") + QString(56, QLatin1Char('2')));
    child<QCheckBox>(&dialog, "checkbox_use_custom_server")->setChecked(false);
    child<QComboBox>(&dialog, "combo_video_capturer")->setCurrentIndex(1);
    child<QCheckBox>(&dialog, "checkbox_disable_shutdown")->setChecked(false);

    ModalAnswerer answerer;
    press(&dialog, QDialogButtonBox::Ok);
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    HostSettings settings;
    EXPECT_EQ(settings.tcpPort(), 7002);
    EXPECT_FALSE(settings.oneTimePassword());
    EXPECT_EQ(settings.oneTimePasswordExpire(), 1440 * 60000);
    EXPECT_EQ(settings.oneTimePasswordCharacters(), 7u);
    EXPECT_EQ(static_cast<int>(settings.oneTimePasswordLength()), 12);
    EXPECT_FALSE(settings.connConfirm());
    EXPECT_EQ(settings.autoConnConfirmInterval(), 15000);
    EXPECT_EQ(static_cast<int>(settings.connConfirmNoUserAction()), 0);
    EXPECT_TRUE(settings.isRouterEnabled());
    EXPECT_EQ(settings.routerAddress(), u"router.example.test");
    EXPECT_EQ(settings.routerPort(), 8060);
    EXPECT_EQ(settings.routerPublicKey(), base::ByteArray(32, 0x22));
    EXPECT_EQ(settings.updateServer(), HostSettings::kDefaultUpdateServer);
    EXPECT_EQ(settings.preferredVideoCapturer(), 3u);
    EXPECT_FALSE(settings.isApplicationShutdownDisabled());
    std::unique_ptr<base::UserList> users = settings.userList();
    // An ASSERT, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(users->list().size(), 1u);
    EXPECT_EQ(users->list()[0].name, u"zoe");
    EXPECT_EQ(users->seedKey(), seed_key);
}

TEST_F(ConfigDialogTest, DefaultSettingsAreAccepted)
{
    // A fresh installation: no router key was ever given, and the router is off.
    for (const QDialogButtonBox::StandardButton button : { QDialogButtonBox::Apply,
                                                           QDialogButtonBox::Ok })
    {
        ConfigDialog dialog;
        dialog.show();
        EXPECT_FALSE(child<QCheckBox>(&dialog, "checkbox_enable_router")->isChecked());
        child<QSpinBox>(&dialog, "spinbox_port")->setValue(7003);

        ModalAnswerer answerer;
        press(&dialog, button);
        EXPECT_TRUE(answerer.seen().empty());
        EXPECT_EQ(HostSettings().tcpPort(), 7003);
        EXPECT_FALSE(HostSettings().isRouterEnabled());
        // Puts the port back so that the second round loads 7050 and its 7003 is a real change
        // again; a spin box set to the value it already has reports no change.
        HostSettings().setTcpPort(7050);
    }
}

// Checks the all or nothing rule: in each case the port edit is valid and only a router field is
// wrong, yet the file must keep exactly the text it had before.
TEST_F(ConfigDialogTest, RefusedRouterFieldsWriteNothing)
{
    { HostSettings().setRouterEnabled(false); }
    { HostSettings().userList(); } // Stores the seed key, as opening the dialog does.
    const std::string before = readFile(HostSettings::defaultFilePath());

    struct Case
    {
        const char* address;
        const char* key;
        const char* warning;
    };
    // Port 0 and a host name with a blank and an exclamation mark are refused as addresses. ABCD
    // is valid hex but makes only 2 bytes, where the key accepted in the saving test has 32.
    const Case cases[] = {
        { "host:0", "", "Incorrect router address entered." },
        { "bad host!", "", "Incorrect router address entered." },
        { "10.1.1.1", "ABCD", "Incorrect router public key entered." },
    };

    for (const Case& test_case : cases)
    {
        ConfigDialog dialog;
        dialog.show();
        child<QSpinBox>(&dialog, "spinbox_port")->setValue(6000);
        child<QCheckBox>(&dialog, "checkbox_enable_router")->setChecked(true);
        child<QLineEdit>(&dialog, "edit_router_address")->setText(QString::fromLatin1(test_case.address));
        child<QPlainTextEdit>(&dialog, "edit_router_public_key")->setPlainText(QString::fromLatin1(test_case.key));

        ModalAnswerer answerer;
        press(&dialog, QDialogButtonBox::Ok);
        // One box only: a bad address is reported alone, although the key is empty in those cases
        // too.
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].text, QString::fromLatin1(test_case.warning));
        // A refused Ok leaves the dialog open, so the user can correct the field.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(readFile(HostSettings::defaultFilePath()), before) << test_case.address;
    }

    // Ok without a change writes nothing either.
    ConfigDialog dialog;
    dialog.show();
    press(&dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(readFile(HostSettings::defaultFilePath()), before);
}

// Walks the fake service through installing, starting, a declined restart and removal. Each step
// starts from the state the previous one left, so the steps cannot be reordered.
TEST_F(ConfigDialogTest, ServicePageFollowsTheServiceManager)
{
    ConfigDialog dialog;
    dialog.show();
    auto* label = child<QLabel>(&dialog, "label_service_status");
    auto* install = child<QPushButton>(&dialog, "button_service_install_remove");
    auto* start = child<QPushButton>(&dialog, "button_service_start_stop");

    EXPECT_EQ(dialog.serviceState(), ConfigDialog::NOT_INSTALLED);
    EXPECT_EQ(label->text(), QStringLiteral("Current service state: Not installed"));
    EXPECT_EQ(install->text(), QStringLiteral("Install"));
    EXPECT_FALSE(start->isEnabled());

    install->click();
    // Installing does not start the service, so the state after it is NOT_STARTED.
    EXPECT_EQ(dialog.serviceState(), ConfigDialog::NOT_STARTED);
    EXPECT_EQ(install->text(), QStringLiteral("Remove"));
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
    EXPECT_TRUE(start->isEnabled());

    start->click();
    EXPECT_EQ(dialog.serviceState(), ConfigDialog::STARTED);
    EXPECT_EQ(label->text(), QStringLiteral("Current service state: Started"));
    EXPECT_EQ(start->text(), QStringLiteral("Stop"));
    // This function is static and cannot see the dialog's stored state, so it checks the service
    // independently of the label and buttons.
    EXPECT_TRUE(ConfigDialog::isServiceStarted());

    // A port change while the service runs offers a restart; No leaves it running.
    {
        ModalAnswerer answerer;
        answerer.setAnswer(QStringLiteral("Confirmation"), QMessageBox::No);
        child<QSpinBox>(&dialog, "spinbox_port")->setValue(7123);
        child<QCheckBox>(&dialog, "checkbox_enable_router")->setChecked(false);
        press(&dialog, QDialogButtonBox::Apply);
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_TRUE(answerer.seen()[0].text.startsWith(QLatin1String("Service configuration changed.")));
        // The port is stored although the restart was declined: the answer concerns the running
        // service, not the save.
        EXPECT_EQ(HostSettings().tcpPort(), 7123);
    }

    // Removing a running service stops it first.
    install->click();
    EXPECT_EQ(dialog.serviceState(), ConfigDialog::NOT_INSTALLED);
    EXPECT_FALSE(ConfigDialog::isServiceStarted());
}

TEST_F(ConfigDialogTest, SettingsPasswordInstallAndRemove)
{
    ConfigDialog dialog;
    dialog.show();
    auto* protection = child<QPushButton>(&dialog, "button_pass_protection");
    EXPECT_EQ(protection->text(), QStringLiteral("Install"));
    EXPECT_TRUE(child<QPushButton>(&dialog, "button_change_password")->isHidden());

    // The unsaved port edit is dropped by the reload that follows the password change.
    child<QSpinBox>(&dialog, "spinbox_port")->setValue(6123);

    ModalAnswerer answerer;
    // Serves both rounds without knowing which dialog is up: it puts the same text into each line
    // edit and presses Ok. That fits setting the password as well as being asked for it before
    // removal.
    answerer.setDialogHandler([](QWidget* modal) {
        for (QLineEdit* edit : modal->findChildren<QLineEdit*>())
            edit->setText(QStringLiteral("Top5ecret"));
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });

    protection->click();
    // Polls the button text, so the test does not depend on the change being finished when click()
    // returns.
    ASSERT_TRUE(waitUntil([&]() { return protection->text() == QStringLiteral("Remove"); }));
    EXPECT_FALSE(child<QPushButton>(&dialog, "button_change_password")->isHidden());
    EXPECT_EQ(child<QSpinBox>(&dialog, "spinbox_port")->value(), 7050);
    EXPECT_TRUE(HostSettings().passwordProtection());
    EXPECT_TRUE(HostSettings::isValidPassword("Top5ecret"));

    // Removing asks for the password first, then clears hash and salt.
    protection->click();
    ASSERT_TRUE(waitUntil([&]() { return protection->text() == QStringLiteral("Install"); }));
    EXPECT_FALSE(HostSettings().passwordProtection());
    // Reads the file itself, so the check covers the stored hash and salt and not only what
    // HostSettings reports about them.
    base::JsonSettings::Map map;
    ASSERT_TRUE(base::JsonSettings::readFile(HostSettings::defaultFilePath(), map,
                                             base::JsonSettings::Encrypted::NO));
    EXPECT_EQ(map["PasswordHash"], "");
    EXPECT_EQ(map["PasswordHashSalt"], "");
}

} // namespace host
