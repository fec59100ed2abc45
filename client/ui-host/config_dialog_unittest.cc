/*
 * Drives the host settings page through its widgets' object names and checks what reaches the
 * settings file, the service manager and the screen. Each test has its own temporary folder, which
 * holds the settings file and a fake systemctl that notes the calls it gets. A modal dialog blocks
 * the click that opened it, so a ModalAnswerer has to exist before that click and does its work
 * from a timer inside the dialog's own event loop. Saved values are read back through fresh
 * HostSettings objects or from the raw file, not from the page.
 */
#include "client/ui-host/config_dialog.h"

#include "base/peer/user_list.h"
#include "base/settings/json_settings.h"
#include "base/win/fake_systemctl_test_util.h"
#include "base/win/service_controller.h"
#include "host/host_settings.h"
#include "client/ui/window_test_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>

namespace client {

namespace {

using host::HostSettings;

// Answers message boxes (Ok unless told otherwise by title) and hands other modal dialogs to a
// handler, once each, as they appear.
class ModalAnswerer
{
public:
    // Texts are copied out of the box before it is answered, since the box may be destroyed by the
    // time a test looks at them.
    struct Seen
    {
        QString title;
        QString text;
    };

    ModalAnswerer()
    {
        // The timer is a member, so the connection ends with this object and the captured pointer
        // cannot outlive it.
        QObject::connect(&timer_, &QTimer::timeout, [this]() { onTimer(); });
        // Fires every 20 ms until the answerer is destroyed, also while a dialog runs its nested
        // event loop.
        timer_.start(20);
    }

    // Answers go by window title, so two boxes with the same title get the same button; setting a
    // title again replaces its answer.
    void setAnswer(const QString& title, QMessageBox::StandardButton button)
    {
        answers_[title] = button;
    }
    void setDialogHandler(std::function<void(QWidget*)> handler) { handler_ = std::move(handler); }
    const std::vector<Seen>& seen() const { return seen_; }

private:
    // Handles at most one modal widget per tick. When a dialog opens a message box on top of
    // itself, the box is the active modal widget and is answered first.
    void onTimer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;

        if (auto* box = qobject_cast<QMessageBox*>(modal))
        {
            // Noted before the click, because the click closes the box and lets the blocked caller
            // go on.
            seen_.push_back(Seen{ box->windowTitle(), box->text() });
            // A title without an entry gets Ok. If the box has no such button it is rejected
            // instead, so an unexpected box cannot hang the test.
            if (QAbstractButton* button = box->button(answers_.value(box->windowTitle(), QMessageBox::Ok)))
                button->click();
            else
                box->reject();
            return;
        }

        // The mark sits on the dialog itself, so one that stays open over many ticks is handed
        // over once, while a new dialog gets its own turn. It is set before the handler runs.
        if (handler_ && !modal->property("answered").toBool())
        {
            modal->setProperty("answered", true);
            handler_(modal);
        }
    }

    QTimer timer_;
    QHash<QString, QMessageBox::StandardButton> answers_;
    std::function<void(QWidget*)> handler_;
    std::vector<Seen> seen_;
};

// Writes nothing unless the environment variable names a folder, so ordinary runs leave no
// pictures. With /tmp/shots and the name "page" the picture goes to /tmp/shots/page.png.
void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QLatin1String(".png"));
}

// Compared as a whole with the box's text, so rewording the page's message means changing it here
// too.
const QString kNotWritable = QStringLiteral(
    "The configuration can not be written. Make sure that you have sufficient rights to write.");

// A file that cannot be opened reads as an empty string. The tests rely on this for a service call
// log that does not exist yet and for settings paths that can never exist.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Searches all descendants, so the nesting of tabs and frames does not matter, only the object
// name and type. EXPECT is used because ASSERT's bare return does not compile in a function that
// returns a value; the streamed name tells which widget was not found.
template <class T>
T* child(QWidget* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

base::User makeUser(const char16_t* name)
{
    base::User user = base::User::create(name, u"Passw0rd");
    user.sessions = 1;
    user.flags = 1;
    return user;
}

// Points the settings file and the service manager at a temporary folder for each test. The
// settings path is only set, not written, so a test starts from the defaults unless it stores
// something first.
class HostConfigPageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first, because Qt needs an application object before any widget is made.
        test::testApplication();
        root_ = temp_.path().toStdString();
        // The service manager's stand-in notes the host settings the started service would read.
        std::ofstream(bin_ / "on-start")
            << "#!/bin/sh\ncat \"$ORVEL_TEST_HOST_FILE\" > \"$(dirname \"$0\")/settings_at_start\"\n";
        // The stream above is a temporary that closes at the end of its statement, so the script
        // is complete here. It needs the execute permission to be run as a program.
        std::filesystem::permissions(bin_ / "on-start", std::filesystem::perms::owner_all);

        setSettingsFile(root_ / "etc" / "host.json");
    }

    // Both the variable and the default path belong to the whole process, so they are put back
    // before another test runs.
    void TearDown() override
    {
        unsetenv("ORVEL_TEST_HOST_FILE");
        HostSettings::setDefaultFilePathForTesting({});
    }

    // Gives the same path to both sides: the page reads it through HostSettings, the on-start
    // script through the environment. If they differed, settings_at_start would be a copy of some
    // other file. A test may call this again, and the last argument of setenv() lets the new path
    // replace the old one.
    void setSettingsFile(const std::filesystem::path& file)
    {
        settings_file_ = file;
        HostSettings::setDefaultFilePathForTesting(file);
        setenv("ORVEL_TEST_HOST_FILE", file.c_str(), 1);
    }

    // An installed, running host service as the fake service manager sees it.
    void startFakeService()
    {
        std::ofstream(root_ / "units" / "ravlin-host-service.service") << "[Service]\n";
        std::ofstream(bin_ / "state") << "active\n";
    }

    // The log grows over the whole test, so a check that a call is absent has to come before the
    // step that is meant to cause it.
    std::string serviceCalls() const { return readFile(bin_ / "calls"); }

    // Stores a password as another program would, behind the back of any open page. There is no
    // explicit save: callers count on the values being in the file once the settings object has
    // gone out of scope.
    static void protect(const char* password)
    {
        base::ByteArray hash;
        base::ByteArray salt;
        ASSERT_TRUE(HostSettings::createPasswordHash(password, &hash, &salt));
        HostSettings settings;
        settings.setPasswordProtection(true);
        settings.setPasswordHash(hash);
        settings.setPasswordHashSalt(salt);
    }

    // Types |password| into the prompt that |unlock| opens; returns the message boxes seen.
    static std::vector<ModalAnswerer::Seen> enterPassword(QPushButton* unlock,
                                                          const QString& password, bool then_cancel)
    {
        // Must be alive during the click at the end, which returns only when the prompt has
        // closed.
        ModalAnswerer answerer;
        answerer.setDialogHandler([&](QWidget* modal) {
            modal->findChild<QLineEdit*>(QStringLiteral("edit_pass"))->setText(password);
            // Clicked from a fresh event, so the answerer can take the warning box it may open.
            QTimer::singleShot(0, modal, [modal, then_cancel]() {
                // The handler has returned by the time this runs, so the pointer and the flag are
                // captured by value.
                auto* buttons = modal->findChild<QDialogButtonBox*>();
                buttons->button(QDialogButtonBox::Ok)->click();
                // A wrong password leaves the prompt open after its warning, so it takes Cancel to
                // end it. The right password closes it with Ok alone.
                if (then_cancel)
                    buttons->button(QDialogButtonBox::Cancel)->click();
            });
        });
        unlock->click();
        return answerer.seen();
    }

    // The order of these members matters: the fake service manager is built inside the temporary
    // folder and |bin_| is taken from the fake. Destruction runs the other way, so the folder goes
    // last.
    QTemporaryDir temp_;
    base::win::test::ScopedFakeSystemctl systemctl_{ temp_.path().toStdString() };
    const std::filesystem::path bin_ = systemctl_.bin();
    std::filesystem::path root_;
    std::filesystem::path settings_file_;
};

} // namespace

// Nothing has been stored, so every value checked here is a default.
TEST_F(HostConfigPageTest, EmptyFileShowsDefaults)
{
    ConfigDialog page;
    page.show();

    EXPECT_FALSE(page.isLocked());
    EXPECT_EQ(child<QSpinBox>(&page, "spinbox_port")->value(), 7050);
    EXPECT_TRUE(child<QCheckBox>(&page, "checkbox_onetime_password")->isChecked());
    EXPECT_EQ(child<QComboBox>(&page, "combobox_onetime_pass_change")->currentText(),
              QStringLiteral("On reboot"));
    EXPECT_FALSE(child<QCheckBox>(&page, "checkbox_conn_confirm_require")->isChecked());
    // Automatic confirmation depends on the check box above: it is disabled while confirmation is
    // off but still shows its value.
    EXPECT_FALSE(child<QComboBox>(&page, "combobox_conn_confirm_auto")->isEnabled());
    EXPECT_EQ(child<QComboBox>(&page, "combobox_conn_confirm_auto")->currentText(),
              QStringLiteral("Never"));
    EXPECT_EQ(child<QComboBox>(&page, "combobox_no_user_action")->currentText(),
              QStringLiteral("Accept connection"));
    EXPECT_EQ(child<QTreeWidget>(&page, "tree_users")->topLevelItemCount(), 0);
    EXPECT_EQ(child<QPushButton>(&page, "button_pass_protection")->text(), QStringLiteral("Install"));
    // isHidden() asks for the button's own state, so the check also holds for a button on a tab
    // that is not in front.
    EXPECT_TRUE(child<QPushButton>(&page, "button_change_password")->isHidden());
    // Filling the controls while loading must not count as an edit.
    EXPECT_FALSE(child<QPushButton>(&page, "button_save")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(&page, "button_modify")->isEnabled());

    child<QTabWidget>(&page, "tab_bar")->setCurrentIndex(1);
    saveScreenshot(&page, QStringLiteral("host_settings_page"));
}

// Loads stored values, edits some of them, saves, and then checks three groups: edited keys, keys
// the page shows but the user left alone, and keys the page has no control for.
TEST_F(HostConfigPageTest, SaveWritesItsKeysAndKeepsTheRest)
{
    base::ByteArray seed_key;
    {
        // Scoped so that this object is gone before the raw edit of the same file below and before
        // the page loads it.
        HostSettings settings;
        settings.setTcpPort(7001);
        settings.setOneTimePasswordExpire(90000); // Matches no entry: loads as one minute.
        settings.setConnConfirm(true);
        settings.setAutoConnConfirmInterval(45000);
        settings.setConnConfirmNoUserAction(1);
        settings.setRouterEnabled(true);
        settings.setRouterAddress(u"router.example.test");
        settings.setUpdateServer(u"https://updates.example.test");
        settings.setOneTimePasswordLength(11);
        settings.setApplicationShutdownDisabled(true);
        base::UserList users;
        users.add(makeUser(u"anna"));
        users.add(makeUser(u"zoe"));
        settings.setUserList(users);
        // Taken from the stored list, not from the local one, so it is the key the page will find.
        seed_key = settings.userList()->seedKey();
    }
    // A key this program version does not know at all.
    {
        base::JsonSettings::Map map;
        ASSERT_TRUE(base::JsonSettings::readFile(settings_file_, map,
                                                 base::JsonSettings::Encrypted::NO));
        // Written through the raw map, because HostSettings has no setter for it. The map was read
        // first, so the other keys go back unchanged.
        map["Future/Option"] = "kept";
        ASSERT_TRUE(base::JsonSettings::writeFile(settings_file_, map,
                                                  base::JsonSettings::Encrypted::NO));
    }
    ASSERT_FALSE(seed_key.empty());

    ConfigDialog page;
    page.show();
    auto* save = child<QPushButton>(&page, "button_save");
    auto* tree = child<QTreeWidget>(&page, "tree_users");

    EXPECT_EQ(child<QSpinBox>(&page, "spinbox_port")->value(), 7001);
    EXPECT_EQ(child<QComboBox>(&page, "combobox_onetime_pass_change")->currentIndex(), 0);
    // The file holds milliseconds and the list holds seconds: 45000 is shown as the entry with
    // data 45.
    EXPECT_EQ(child<QComboBox>(&page, "combobox_conn_confirm_auto")->currentData().toInt(), 45);
    EXPECT_EQ(child<QComboBox>(&page, "combobox_no_user_action")->currentData().toInt(), 1);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_FALSE(save->isEnabled());

    // Deleting a user asks first and enables Save.
    tree->setCurrentItem(tree->findItems(QStringLiteral("anna"), Qt::MatchExactly).value(0));
    {
        // The block ends this answerer before the next one is made, so that only one timer answers
        // boxes at a time.
        ModalAnswerer answerer;
        answerer.setAnswer(QStringLiteral("Confirmation"), QMessageBox::Yes);
        child<QPushButton>(&page, "button_delete")->click();
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].text,
                  QStringLiteral("Are you sure you want to delete user \"anna\"?"));
    }
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_TRUE(save->isEnabled());

    child<QSpinBox>(&page, "spinbox_port")->setValue(7002);
    // The entry at index 3 is one hour, which is saved as 60 * 60000 = 3600000 ms.
    child<QComboBox>(&page, "combobox_onetime_pass_change")->setCurrentIndex(3);
    child<QCheckBox>(&page, "checkbox_conn_confirm_require")->setChecked(false);
    EXPECT_FALSE(child<QComboBox>(&page, "combobox_no_user_action")->isEnabled());

    ModalAnswerer answerer;
    save->click();
    EXPECT_TRUE(answerer.seen().empty()); // No service: no restart question.
    EXPECT_FALSE(save->isEnabled());

    HostSettings settings;
    EXPECT_EQ(settings.tcpPort(), 7002);
    EXPECT_EQ(settings.oneTimePasswordExpire(), 60 * 60000);
    EXPECT_FALSE(settings.connConfirm());
    // Turning confirmation off disables the controls that depend on it but must not lose their
    // values: the entry for 45 seconds is written back as 45000.
    EXPECT_EQ(settings.autoConnConfirmInterval(), 45000);
    EXPECT_EQ(settings.connConfirmNoUserAction(), 1);
    std::unique_ptr<base::UserList> users = settings.userList();
    ASSERT_EQ(users->list().size(), 1u);
    EXPECT_EQ(users->list()[0].name, u"zoe");
    // The list is rewritten without the deleted user, yet it has to keep the seed key it had.
    EXPECT_EQ(users->seedKey(), seed_key);
    // Keys without a control on the page keep their values.
    EXPECT_TRUE(settings.isRouterEnabled());
    EXPECT_EQ(settings.routerAddress(), u"router.example.test");
    EXPECT_EQ(settings.updateServer(), u"https://updates.example.test");
    EXPECT_EQ(settings.oneTimePasswordLength(), 11);
    EXPECT_TRUE(settings.isApplicationShutdownDisabled());
    base::JsonSettings::Map map;
    ASSERT_TRUE(base::JsonSettings::readFile(settings_file_, map, base::JsonSettings::Encrypted::NO));
    EXPECT_EQ(map["Future/Option"], "kept");
    EXPECT_TRUE(serviceCalls().empty());
}

// Three saves in a row on one page: one without a port change, one with the restart refused and
// one with it accepted. The refusal comes before the acceptance because the call log keeps
// growing.
TEST_F(HostConfigPageTest, PortChangeRestartsTheServiceOnlyWhenAsked)
{
    startFakeService();
    ConfigDialog page;
    page.show();
    auto* port = child<QSpinBox>(&page, "spinbox_port");
    auto* save = child<QPushButton>(&page, "button_save");

    // A user-list change while the service runs needs no question.
    {
        ModalAnswerer answerer;
        // The port stays as it is here, and only a port change leads to the restart question.
        child<QCheckBox>(&page, "checkbox_onetime_password")->setChecked(false);
        save->click();
        EXPECT_TRUE(answerer.seen().empty());
        EXPECT_FALSE(HostSettings().oneTimePassword());
    }

    // No: the new port is saved and the service keeps running on the old one.
    {
        ModalAnswerer answerer;
        answerer.setAnswer(QStringLiteral("Confirmation"), QMessageBox::No);
        port->setValue(7123);
        save->click();
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_TRUE(answerer.seen()[0].text.startsWith(QLatin1String("Service configuration changed.")));
        EXPECT_EQ(HostSettings().tcpPort(), 7123);
        EXPECT_EQ(serviceCalls().find("stop"), std::string::npos);
    }

    // Yes: stopped and started again, and the started service reads the new port.
    {
        ModalAnswerer answerer;
        answerer.setAnswer(QStringLiteral("Confirmation"), QMessageBox::Yes);
        port->setValue(7124);
        save->click();
        ASSERT_EQ(answerer.seen().size(), 1u);
        // Stop and start are looked for separately, since the log may hold other calls as well.
        EXPECT_NE(serviceCalls().find("stop --no-block ravlin-host-service"), std::string::npos);
        EXPECT_NE(serviceCalls().find("start ravlin-host-service"), std::string::npos);
        // The on-start script copies the settings file when the service starts, so finding 7124
        // there proves that the file was written before the restart. The quotes are part of the
        // search because the file stores the number as a JSON string.
        EXPECT_NE(readFile(bin_ / "settings_at_start").find("\"7124\""), std::string::npos);
        EXPECT_FALSE(save->isEnabled());
    }
}

// For each file that cannot be written, the page must show the warning, keep Save enabled and the
// edit in place, leave the file as it was and not touch the service.
TEST_F(HostConfigPageTest, FailedSaveWarnsKeepsEditsAndSkipsRestart)
{
    startFakeService();

    struct Case
    {
        const char* name;
        std::filesystem::path file;
    };
    // /proc takes no new files or folders even from root, so the first two cases also fail when
    // the tests run with full rights.
    const Case cases[] = {
        // A folder that cannot be made.
        { "no folder", "/proc/orvel_no_such_folder/etc/host.json" },
        // A folder that exists but takes no new file: the write itself fails.
        { "read-only folder", "/proc/host.json" },
        // A damaged file is never written over.
        { "damaged file", root_ / "damaged" / "host.json" },
    };
    std::filesystem::create_directories(root_ / "damaged");
    // Cut off after the key, so it is not valid JSON.
    std::ofstream(root_ / "damaged" / "host.json") << "{ \"TcpPort\": ";

    for (const Case& test_case : cases)
    {
        setSettingsFile(test_case.file);
        // Empty for the two /proc paths, the cut-off text for the damaged file.
        const std::string before = readFile(test_case.file);

        ConfigDialog page;
        page.show();
        auto* save = child<QPushButton>(&page, "button_save");
        // A port change, because that is the edit that could lead to a restart.
        child<QSpinBox>(&page, "spinbox_port")->setValue(7222);

        ModalAnswerer answerer;
        // If the restart question did appear it would be agreed to, and the stop would show up in
        // the call log below.
        answerer.setAnswer(QStringLiteral("Confirmation"), QMessageBox::Yes);
        save->click();

        // Also guards back(), which must not be called on an empty vector. Only the last box is
        // compared, so others may come before it.
        ASSERT_FALSE(answerer.seen().empty()) << test_case.name;
        EXPECT_EQ(answerer.seen().back().text, kNotWritable) << test_case.name;
        EXPECT_TRUE(save->isEnabled()) << test_case.name;
        EXPECT_EQ(child<QSpinBox>(&page, "spinbox_port")->value(), 7222) << test_case.name;
        EXPECT_EQ(readFile(test_case.file), before) << test_case.name;
        EXPECT_EQ(serviceCalls().find("stop"), std::string::npos) << test_case.name;
    }
}

// Goes through a locked page in order: locked at start, still locked after a wrong password, open
// with the stored values after the right one.
TEST_F(HostConfigPageTest, ProtectedPageStaysLockedUntilThePasswordIsGiven)
{
    protect("Top5ecret");
    { HostSettings().setTcpPort(7333); }

    // Embedded as on the main window: made with the window as parent, then laid out on one of
    // its pages, which makes it a child widget.
    QWidget window;
    // Both layouts are declared after the window and so are destroyed before it. In the other
    // order the window would delete its layout first and the stack object would be destroyed a
    // second time.
    QVBoxLayout window_layout(&window);
    auto* settings_page = new QWidget(&window);
    window_layout.addWidget(settings_page);
    QVBoxLayout page_layout(settings_page);
    // A dialog is a window even when it has a parent. Adding it to the layout moves it under
    // |settings_page|, and that change of parent turns it into a plain child, which the assertion
    // below makes sure of.
    auto* page = new ConfigDialog(&window);
    page_layout.addWidget(page);
    ASSERT_FALSE(page->isWindow());
    window.resize(433, 349);
    window.show();

    auto* tabs = child<QTabWidget>(page, "tab_bar");
    auto* save = child<QPushButton>(page, "button_save");
    auto* unlock = child<QPushButton>(page, "button_unlock");

    // The frame is checked with isVisible(), which also needs every parent to be shown; |when|
    // names the step in a failure message.
    auto expect_locked = [&](const char* when) {
        EXPECT_TRUE(page->isLocked()) << when;
        EXPECT_TRUE(tabs->isHidden()) << when;
        EXPECT_TRUE(save->isHidden()) << when;
        EXPECT_TRUE(child<QFrame>(page, "frame_locked")->isVisible()) << when;
    };
    expect_locked("at start");
    saveScreenshot(page, QStringLiteral("host_settings_page_locked"));

    // A wrong password is refused by the prompt and the page stays shut.
    std::vector<ModalAnswerer::Seen> seen = enterPassword(unlock, QStringLiteral("guess"), true);
    // Exactly one box: the prompt's own warning. The page adds none after the Cancel.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, QStringLiteral("You entered an incorrect password."));
    expect_locked("after a wrong password");

    // Save cannot be reached while locked.
    save->click();
    // click() also reaches a hidden button if it is enabled, so this checks more than the hiding
    // does.
    EXPECT_EQ(HostSettings().tcpPort(), 7333);

    seen = enterPassword(unlock, QStringLiteral("Top5ecret"), false);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(page->isLocked());
    EXPECT_TRUE(tabs->isVisible());
    // The stored port is there as soon as the page opens, without a further step by the user.
    EXPECT_EQ(child<QSpinBox>(page, "spinbox_port")->value(), 7333);
    EXPECT_EQ(child<QPushButton>(page, "button_pass_protection")->text(), QStringLiteral("Remove"));
    EXPECT_FALSE(child<QPushButton>(page, "button_change_password")->isHidden());
}

// The first round cancels the prompt, the second gives the password. Each round makes a new
// dialog, so nothing learnt in one carries over to the other.
TEST_F(HostConfigPageTest, ProtectedDialogAsksAtOnceAndClosesOnCancel)
{
    protect("Top5ecret");

    for (const bool give_password : { false, true })
    {
        ConfigDialog dialog;
        ModalAnswerer answerer;
        answerer.setDialogHandler([&](QWidget* modal) {
            // Under exec() the dialog under test is modal too and may be handed over before its
            // prompt; only the prompt is to be answered.
            if (modal == &dialog)
                return;
            auto* buttons = modal->findChild<QDialogButtonBox*>();
            if (give_password)
            {
                modal->findChild<QLineEdit*>(QStringLiteral("edit_pass"))->setText("Top5ecret");
                buttons->button(QDialogButtonBox::Ok)->click();
            }
            else
            {
                buttons->button(QDialogButtonBox::Cancel)->click();
            }
        });
        if (give_password)
        {
            dialog.show();
            // show() does not block as exec() does, so the test runs the event loop until the
            // prompt has been answered.
            ASSERT_TRUE(test::waitFor([&]() { return !dialog.isLocked(); }));
            EXPECT_TRUE(dialog.isVisible());
        }
        else
        {
            // Nobody but the page ends this exec(): it returns only because cancelling the prompt
            // closes the dialog.
            EXPECT_EQ(dialog.exec(), QDialog::Rejected);
            EXPECT_TRUE(dialog.isLocked());
        }
    }
}

// The page was opened without protection, so Save has to look at the stored state again before it
// writes. The edit to 7444 is not saved and the port stays at the default 7050.
TEST_F(HostConfigPageTest, ProtectionSetElsewhereLocksTheOpenPage)
{
    ConfigDialog page;
    page.show();
    child<QSpinBox>(&page, "spinbox_port")->setValue(7444);

    protect("Top5ecret");

    // There is no answerer here, so a message box at this point would block the test.
    child<QPushButton>(&page, "button_save")->click();
    EXPECT_TRUE(page.isLocked());
    EXPECT_EQ(HostSettings().tcpPort(), 7050);
}

TEST_F(HostConfigPageTest, SettingsPasswordInstallAndRemove)
{
    ConfigDialog page;
    page.show();
    auto* protection = child<QPushButton>(&page, "button_pass_protection");

    // The unsaved port edit is dropped by the reload after the password change.
    child<QSpinBox>(&page, "spinbox_port")->setValue(6123);

    ModalAnswerer answerer;
    // Every line edit gets the same text, so a new password and its repetition match, and a prompt
    // with a single field is served as well.
    answerer.setDialogHandler([](QWidget* modal) {
        for (QLineEdit* edit : modal->findChildren<QLineEdit*>())
            edit->setText(QStringLiteral("Top5ecret"));
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });

    protection->click();
    ASSERT_TRUE(test::waitFor([&]() { return protection->text() == QStringLiteral("Remove"); }));
    // Who set the password may go on editing.
    EXPECT_FALSE(page.isLocked());
    // The edit to 6123 was never saved, so the reload brings back the default.
    EXPECT_EQ(child<QSpinBox>(&page, "spinbox_port")->value(), 7050);
    EXPECT_TRUE(HostSettings::isValidPassword("Top5ecret"));

    // The answerer is still running: a message box opened by the removal gets Ok, a dialog the
    // same password as before.
    protection->click();
    ASSERT_TRUE(test::waitFor([&]() { return protection->text() == QStringLiteral("Install"); }));
    EXPECT_FALSE(HostSettings().passwordProtection());
    base::JsonSettings::Map map;
    ASSERT_TRUE(base::JsonSettings::readFile(settings_file_, map, base::JsonSettings::Encrypted::NO));
    // Looked up in the raw file, so that nothing of the old password stays behind unnoticed once
    // protection is off.
    EXPECT_EQ(map["PasswordHash"], "");
    EXPECT_EQ(map["PasswordHashSalt"], "");
    EXPECT_TRUE(child<QPushButton>(&page, "button_change_password")->isHidden());
}

} // namespace client
