/*
 * Drives a real ClientHostWindow through typed addresses, clicks and slots invoked by name, then
 * checks what the user would see and what is stored. The fixture pairs the window with a Computer
 * that offers host and router ports on the loopback address, so a connection runs from the address
 * box to a session window and back into the recent list. The recent and favorite lists, the client
 * settings and the router configuration are shared by the whole process, so the fixture resets the
 * lists around each test and switches the router off afterwards. Most steps finish in the event
 * loop, which is why the tests poll with waitUntil and let a ModalAnswerer deal with dialogs.
 */
#include "client/ui-host/client_host_window.h"

#include "base/strings/unicode.h"
#include "client/router_config_storage.h"
#include "client/ui-host/client_host_window_util.h"
#include "client/ui-host/client_ui_host_test_util.h"
#include "client/ui/client_settings.h"
#include "client/ui/combo_box_item.h"
#include "client/ui/device_list_storage.h"
#include "client/ui/session_window.h"
#include "client/ui/user_device_info_panel.h"
#include "common/ui/update_checker.h"
#include "host/ui/host_ui_test_util.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// Last: it declares client::Ui, which would hide the global form namespace from the headers above.
#include "client/ui-host/config_dialog.h"


namespace client {

namespace {

using host::waitUntil;
using test::Computer;
using test::kHostId;
using test::HostDouble;
using test::RouterDouble;
using test::settleLayouts;

// The room between the bottom of |widget| and the bottom edge of |window|.
int roomBelow(QWidget* widget, QWidget* window)
{
    // The bottom edge is mapped into window coordinates first, so |window| must be an ancestor of
    // |widget|. A 30 pixel high button at y 480 in a window 520 high gives 520 - 510 = 10; a
    // negative result means the widget sticks out below.
    return window->height() - widget->mapTo(window, QPoint(0, widget->height())).y();
}

// Each test starts with empty lists, a shown window and no prompts counted. A test that needs
// stored devices or settings at window start fills them in first and then replaces window_,
// because the window from SetUp already exists by then.
class ClientHostWindowConnectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Lists are emptied before the window is constructed, since the window fills its device
        // page from the collection at that moment.
        clearLists();
        settings().setSessionType(proto::SESSION_TYPE_TEXT_CHAT);
        window_ = std::make_unique<ClientHostWindow>();
        window_->show();
    }

    void TearDown() override
    {
        // Session windows are top-level widgets, not found through window_, so they are closed on
        // their own before the main window goes.
        closeSessionWindows();
        window_.reset();
        clearLists();
        // The router setting outlives the test. Left on, it would change the outcome of
        // RefusedInputOpensNoWindow, which counts on a bare host ID being refused.
        RouterConfigStorage().setEnabled(false);
    }

    static void clearLists()
    {
        for (DeviceListStorage* storage : { recentDevices(), favoriteDevices() })
        {
            for (const DeviceInfo& device : storage->devices())
                storage->remove(device.userId);
            // Saving writes the emptied list to its file as well, so a storage object that reads
            // the file later does not bring old entries back.
            storage->save();
        }
    }

    // Collects the session windows by type from the application's top-level widgets. qobject_cast
    // gives null for the others, such as the main window and dialogs, and those are left out.
    static std::vector<SessionWindow*> sessionWindows()
    {
        std::vector<SessionWindow*> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            if (SessionWindow* window = qobject_cast<SessionWindow*>(widget))
                windows.push_back(window);
        }
        return windows;
    }

    static void closeSessionWindows()
    {
        // The loop runs over a vector built beforehand, so windows that vanish from the
        // application's list while closing do not disturb it.
        for (SessionWindow* window : sessionWindows())
            window->close();
        // Closing may finish only when events are processed, so the wait keeps the event loop
        // going until no session window is left. Later counts of session windows then start from
        // zero.
        waitUntil([]() { return sessionWindows().empty(); });
    }

    // Types |address| and presses Return, as a user would.
    void typeAndConnect(const QString& address)
    {
        QComboBox* combo = window_->addressCombo();
        combo->setEditText(address);
        // The key goes where the keyboard focus of an editable box is: the box itself.
        QTest::keyClick(combo, Qt::Key_Return);
    }

    // Reads the recent list anew on each call, which suits polling from waitUntil. An index past
    // the end gives a default DeviceInfo instead of failing, so an empty list can be asked for
    // entry 0.
    static DeviceInfo recentEntry(size_t index)
    {
        const std::vector<DeviceInfo> devices = recentDevices()->devices();
        return index < devices.size() ? devices[index] : DeviceInfo();
    }

    // Builds a stored entry as an earlier connection would have left it. The name "old name" is a
    // marker: a test can see whether an entry still shows what was stored or has been refreshed by
    // a connection.
    static DeviceInfo remembered(const std::u16string& address, const std::u16string& username,
                                 const std::u16string& password)
    {
        DeviceInfo device;
        device.userId = address;
        device.setCredentials(username, password);
        device.computerName = u"old name";
        return device;
    }

    // Answers the credentials dialog with the host's user; counts how often it was asked.
    void answerCredentials(host::ModalAnswerer* answerer)
    {
        // The handler keeps |this|, so the answerer must not be used after the fixture is gone. In
        // these tests it is a local variable of the test body.
        answerer->setDialogHandler([this](QWidget* dialog) {
            QLineEdit* username = dialog->findChild<QLineEdit*>(QStringLiteral("edit_username"));
            QLineEdit* password = dialog->findChild<QLineEdit*>(QStringLiteral("edit_password"));
            // Other dialogs reach the same handler. Without both edit fields a dialog is not the
            // credentials prompt, so it is neither counted nor accepted.
            if (!username || !password)
                return;
            ++credential_prompts_;
            username->setText(QString::fromStdU16String(HostDouble::kUser));
            password->setText(QString::fromStdU16String(HostDouble::kPassword));
            // Accepting is queued, so it runs from the event loop after this handler has returned
            // and not in the middle of it.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
    }

    // Declared before window_, so it is constructed first and destroyed last; the ports stay
    // served for as long as a window may use them.
    Computer computer_;
    std::unique_ptr<ClientHostWindow> window_;
    int credential_prompts_ = 0;
};

} // namespace

// Connects twice to one address. The first run must ask for credentials and store them; the second
// must reuse them and refresh the existing entry.
TEST_F(ClientHostWindowConnectTest, ConnectsByAddressAndRemembersTheComputer)
{
    host::ModalAnswerer answerer;
    answerCredentials(&answerer);

    const QString address = QStringLiteral("127.0.0.1:%1").arg(computer_.hostPort());
    typeAndConnect(address);

    // The session window opens; once connected, the computer heads the recent list with the
    // credentials that worked and the host's computer name.
    ASSERT_TRUE(waitUntil([]() { return !recentDevices()->devices().empty(); }));
    EXPECT_EQ(credential_prompts_, 1);
    EXPECT_EQ(sessionWindows().size(), 1u);
    DeviceInfo device = recentEntry(0);
    EXPECT_EQ(device.userId, address.toStdU16String());
    EXPECT_FALSE(device.computerName.empty());
    std::u16string username;
    std::u16string password;
    // credentials() reports through its result whether a user name and password could be had from
    // the entry, so it is asserted before the two strings are compared.
    ASSERT_TRUE(device.credentials(&username, &password));
    EXPECT_EQ(username, HostDouble::kUser);
    EXPECT_EQ(password, HostDouble::kPassword);
    EXPECT_EQ(window_->addressRows(), QStringList{ address });
    EXPECT_EQ(window_->addressCombo()->currentText(), address);
    test::saveShot(window_.get(), QStringLiteral("main_window_connect_page"));

    // The same computer again: its stored credentials are used (no prompt) and it stays one
    // entry.
    closeSessionWindows();
    // After the first connection the list is no longer empty, so its filling cannot signal the
    // second one. The stored name is overwritten with a marker instead, and the wait below ends
    // when the new connection replaces it.
    DeviceInfo stored = recentEntry(0);
    stored.computerName = u"old name";
    recentDevices()->putFirst(stored, DeviceListStorage::kMaxRecentCount);
    typeAndConnect(address);
    ASSERT_TRUE(waitUntil([]() { return recentEntry(0).computerName != u"old name"; }));
    // Still 1 from the first connection: a second prompt would have raised the counter to 2.
    EXPECT_EQ(credential_prompts_, 1);
    EXPECT_EQ(recentDevices()->devices().size(), 1u);
}

// A number typed without a port is taken as a host ID, and the connection then has to go by way of
// the router.
TEST_F(ClientHostWindowConnectTest, ConnectsByIdThroughTheRouter)
{
    {
        // The router is configured after SetUp made the window, so the test passes only if the
        // configuration is taken into account when connecting and not just at window start.
        RouterConfig router;
        router.address = u"127.0.0.1";
        router.port = computer_.routerPort();
        router.username = RouterDouble::kUser;
        router.password = RouterDouble::kPassword;
        RouterConfigStorage storage;
        storage.setRouterConfig(router);
        storage.setEnabled(true);
    }

    host::ModalAnswerer answerer;
    answerCredentials(&answerer);
    typeAndConnect(QString::number(kHostId));

    ASSERT_TRUE(waitUntil([]() { return !recentDevices()->devices().empty(); }));
    // Comparing the whole vector checks two things at once: the router was asked for this ID, and
    // it was asked exactly once.
    EXPECT_EQ(computer_.routerRequests(), std::vector<uint64_t>{ kHostId });
    // The entry is stored under the ID as typed, in plain digits, and not under the address the
    // router led to.
    EXPECT_EQ(recentEntry(0).userId, base::utf16FromUtf8(std::to_string(kHostId)));
}

// Each refused input must give one warning, open no session window and put the cursor back in the
// address box.
TEST_F(ClientHostWindowConnectTest, RefusedInputOpensNoWindow)
{
    struct Case
    {
        const char* address;
        const char* warning;
    };
    // The first case is all digits, so it counts as a host ID and fails only for want of a router.
    // The others fail as addresses: port 0, a space inside the name, and a bracket that is never
    // closed.
    const Case cases[] = {
        // No router is configured.
        { "12345", "A host ID was entered, but the router was not configured. You need to "
                   "configure your router before connecting." },
        { "pc:0", "An invalid computer address was entered." },
        { "pc name", "An invalid computer address was entered." },
        { "[::1", "An invalid computer address was entered." },
    };

    for (const Case& test : cases)
    {
        // A new answerer for each case starts with an empty seen() list, so entry 0 below belongs
        // to this case and not to the one before.
        host::ModalAnswerer answerer;
        // This time with the button, which takes the keyboard focus.
        QPushButton* button = window_->findChild<QPushButton*>(QStringLiteral("button_connect"));
        window_->addressCombo()->setEditText(QString::fromUtf8(test.address));
        // click() alone does not move the focus. Giving it to the button first makes the last
        // check meaningful: the window itself must return it to the address box.
        button->setFocus();
        button->click();
        ASSERT_TRUE(waitUntil([&]() { return !answerer.seen().empty(); })) << test.address;
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Warning"));
        EXPECT_EQ(answerer.seen()[0].text, QString::fromUtf8(test.warning));
        EXPECT_TRUE(sessionWindows().empty());
        EXPECT_EQ(window_->focusWidget(), window_->addressCombo());
    }
}

// Feeds connections straight into the window's slot, without a network, and follows the list
// through its order, its limit and the buttons on its rows.
TEST_F(ClientHostWindowConnectTest, RecentListKeepsFiveNewestFirst)
{
    // The slot is called by name, and invokeMethod returns false when no method matches the name
    // and argument types. The type names in Q_ARG must therefore match the slot's signature. A
    // failed assertion leaves only this lambda, though the test is still marked as failed.
    auto connected = [this](const std::u16string& host, uint16_t port) {
        Config config;
        config.address_or_id = host;
        config.port = port;
        config.username = u"user";
        config.password = u"secret";
        PeerConfig peer;
        peer.computer_name = u"computer of " + host;
        ASSERT_TRUE(QMetaObject::invokeMethod(window_.get(), "onSessionConnected",
                                              Q_ARG(client::Config, config),
                                              Q_ARG(client::PeerConfig, peer)));
    };

    // Port 7050 is left out of the stored text and other ports are written, so "pc" with 7050
    // becomes "pc" and with 7051 becomes "pc:7051", which are two different entries. IPv6
    // addresses get brackets either way: "::1" with 7050 gives "[::1]", and "fe80::1" with 7060
    // gives "[fe80::1]:7060".
    connected(u"pc", 7050);
    connected(u"pc", 7051);
    connected(u"::1", 7050);
    connected(u"fe80::1", 7060);
    connected(u"10.0.0.1", 7050);
    connected(u"pc", 7050); // Moves to the front instead of a second entry.
    std::vector<std::u16string> texts;
    for (const DeviceInfo& device : recentDevices()->devices())
        texts.push_back(device.userId);
    // Six calls leave five entries: the last "pc" was the oldest and moved to the front, which
    // makes "pc:7051" the oldest.
    EXPECT_EQ(texts, (std::vector<std::u16string>{ u"pc", u"10.0.0.1", u"[fe80::1]:7060",
                                                   u"[::1]", u"pc:7051" }));

    connected(u"new-host", 7050); // The sixth computer drops the oldest.
    texts.clear();
    for (const DeviceInfo& device : recentDevices()->devices())
        texts.push_back(device.userId);
    EXPECT_EQ(texts, (std::vector<std::u16string>{ u"new-host", u"pc", u"10.0.0.1",
                                                   u"[fe80::1]:7060", u"[::1]" }));

    // The address box lists them in the same order.
    EXPECT_EQ(window_->addressRows(),
              (QStringList{ QStringLiteral("new-host"), QStringLiteral("pc"),
                            QStringLiteral("10.0.0.1"), QStringLiteral("[fe80::1]:7060"),
                            QStringLiteral("[::1]") }));

    // A row's star puts the computer into the collection (and the device page) and takes it out.
    auto row = [this](const QString& address) -> ComboBoxItem* {
        // The row is looked up again at each use, so no pointer to a row is held across a click
        // that may change the list.
        for (ComboBoxItem* item : window_->findChildren<ComboBoxItem*>())
        {
            if (item->text_label->text() == address)
                return item;
        }
        return nullptr;
    };
    ASSERT_TRUE(row(QStringLiteral("[fe80::1]:7060")));
    row(QStringLiteral("[fe80::1]:7060"))->collection_button->click();
    EXPECT_TRUE(favoriteDevices()->contains(u"[fe80::1]:7060"));
    // This window was made while the collection was empty, so a single panel shows that the star's
    // click added it to the page already on screen.
    ASSERT_EQ(window_->findChildren<UserDeviceInfoPanel*>().size(), 1);
    EXPECT_EQ(window_->findChildren<UserDeviceInfoPanel*>()[0]->computerName(),
              QStringLiteral("computer of fe80::1"));

    row(QStringLiteral("[fe80::1]:7060"))->collection_button->click();
    EXPECT_FALSE(favoriteDevices()->contains(u"[fe80::1]:7060"));
    // The storage changes at once, but the panel may be deleted only when events are processed,
    // hence the wait.
    ASSERT_TRUE(waitUntil([&]() { return window_->findChildren<UserDeviceInfoPanel*>().empty(); }));

    // The delete button drops the computer from the recent list and the box.
    row(QStringLiteral("pc"))->delete_button->click();
    EXPECT_FALSE(recentDevices()->contains(u"pc"));
    EXPECT_FALSE(window_->addressRows().contains(QStringLiteral("pc")));
}

// A stored password that the host refuses must be forgotten in both lists, in memory and on disk,
// while the entries themselves remain.
TEST_F(ClientHostWindowConnectTest, AccessDeniedForgetsTheStoredCredentials)
{
    const std::u16string address =
        u"127.0.0.1:" + base::utf16FromUtf8(std::to_string(computer_.hostPort()));
    // The 5 is the limit on the length of the list after the insertion; with one entry nothing is
    // dropped.
    recentDevices()->putFirst(remembered(address, HostDouble::kUser, u"wrong password"), 5);
    favoriteDevices()->prepend(remembered(address, HostDouble::kUser, u"wrong password"));
    // Saving first puts the credentials into the files. Otherwise the reread at the end could find
    // them missing without the refusal having removed anything.
    ASSERT_TRUE(recentDevices()->save());
    ASSERT_TRUE(favoriteDevices()->save());

    // The refusal is shown by the session window; the box is answered.
    host::ModalAnswerer answerer;
    typeAndConnect(QString::fromStdU16String(address));

    std::u16string username;
    std::u16string password;
    // The refusal arrives from the host after some time, so the test polls until the collection's
    // entry exists and has an empty key.
    ASSERT_TRUE(waitUntil([&]() {
        DeviceInfo favorite;
        return favoriteDevices()->find(&favorite, address) && favorite.authKey.empty();
    }));
    DeviceInfo recent;
    ASSERT_TRUE(recentDevices()->find(&recent, address));
    EXPECT_TRUE(recent.authKey.empty());
    EXPECT_FALSE(recent.credentials(&username, &password));
    // Both entries stay.
    EXPECT_EQ(recentDevices()->devices().size(), 1u);
    EXPECT_EQ(favoriteDevices()->devices().size(), 1u);

    // The files hold the change too.
    DeviceListStorage reread(DeviceListStorage::kFolderName, DeviceListStorage::kRecentFileName);
    ASSERT_TRUE(reread.find(&recent, address));
    EXPECT_TRUE(recent.authKey.empty());
}

// Hands prepared replies to the update slot. An optional update may be declined freely, declining
// a forced one ends the program, and an older version shows nothing, forced or not.
TEST_F(ClientHostWindowConnectTest, DeclinedForcedUpdateEndsTheClient)
{
    // Builds a reply offering version 9.0.0 in which only the text of the force element varies.
    auto reply = [](const char* force) {
        return QByteArray("<?xml version=\"1.0\"?><update><version>9.0.0</version>"
                          "<description>new</description>"
                          "<url>https://updates.example/ravlin-9.run</url><forceupdate>") +
               force + "</forceupdate></update>";
    };

    host::ModalAnswerer answerer;
    QStringList dialogs;
    // Dialogs that go through this handler are recorded by class name, while message boxes show up
    // in seen(). Keeping the two apart lets the test tell the update dialog from the warning that
    // follows it.
    answerer.setDialogHandler([&](QWidget* dialog) {
        dialogs << QString::fromLatin1(dialog->metaObject()->className());
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });

    // Only the exact text "true" forces the update.
    ASSERT_TRUE(QMetaObject::invokeMethod(window_.get(), "onUpdateChecked",
                                          Q_ARG(QByteArray, reply("True"))));
    EXPECT_EQ(dialogs, QStringList{ QStringLiteral("common::UpdateDialog") });
    EXPECT_TRUE(answerer.seen().empty());

    // Declined: a warning, then the program ends.
    EXPECT_TRUE(test::quitsApplication([&]() {
        QMetaObject::invokeMethod(window_.get(), "onUpdateChecked",
                                  Q_ARG(QByteArray, reply("true")));
    }));
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(answerer.seen()[0].text,
              QStringLiteral("This version of the program is too old. The program will now exit."));

    // Nothing newer than this version: nothing is shown.
    dialogs.clear();
    // The force flag is "true" here, yet no dialog may appear, so the version comparison has to
    // come before the flag matters.
    ASSERT_TRUE(QMetaObject::invokeMethod(
        window_.get(), "onUpdateChecked",
        Q_ARG(QByteArray, QByteArray("<update><version>2.10.0</version><url>https://u.example/f"
                                     "</url><forceupdate>true</forceupdate></update>"))));
    EXPECT_TRUE(dialogs.isEmpty());
}

TEST_F(ClientHostWindowConnectTest, DevicePageShowsTheCollection)
{
    const std::u16string address =
        u"127.0.0.1:" + base::utf16FromUtf8(std::to_string(computer_.hostPort()));
    // prepend puts each entry in front of the earlier ones, so the reachable address, added last,
    // becomes panel 0 and "office-pc" panel 1.
    favoriteDevices()->prepend(remembered(u"office-pc", u"bob", u"x"));
    favoriteDevices()->prepend(remembered(address, HostDouble::kUser, HostDouble::kPassword));
    ASSERT_TRUE(favoriteDevices()->save());

    // The page is filled when the window is made.
    window_ = std::make_unique<ClientHostWindow>();
    window_->show();
    window_->findChild<QPushButton*>(QStringLiteral("menu_device_list"))->click();

    QList<UserDeviceInfoPanel*> panels = window_->findChildren<UserDeviceInfoPanel*>();
    ASSERT_EQ(panels.size(), 2);
    EXPECT_EQ(panels[0]->address(), QString::fromStdU16String(address));
    EXPECT_EQ(panels[1]->address(), QStringLiteral("office-pc"));
    EXPECT_EQ(panels[1]->computerName(), QStringLiteral("old name"));
    // Gives the event loop a moment to lay out and paint the page before the picture is taken.
    QTest::qWait(50);
    test::saveShot(window_.get(), QStringLiteral("main_window_device_page"));

    // A double click connects with the credentials kept in the collection: no prompt.
    host::ModalAnswerer answerer;
    answerCredentials(&answerer);
    QTest::mouseDClick(panels[0], Qt::LeftButton);
    // Only the collection was filled beforehand, so an entry in the recent list can come only from
    // this connection.
    ASSERT_TRUE(waitUntil([]() { return !recentDevices()->devices().empty(); }));
    EXPECT_EQ(credential_prompts_, 0);

    // Its delete button takes the computer out of the collection and off the page.
    QPointer<UserDeviceInfoPanel> second(panels[1]);
    second->findChild<QPushButton*>(QStringLiteral("button_delete"))->click();
    EXPECT_FALSE(favoriteDevices()->contains(u"office-pc"));
    ASSERT_TRUE(waitUntil([&]() { return second.isNull(); }));
    EXPECT_EQ(window_->findChildren<UserDeviceInfoPanel*>().size(), 1);

    // The other pages of the navigation column.
    QStackedWidget* pages = window_->findChild<QStackedWidget*>(QStringLiteral("stacked_panel"));
    window_->findChild<QPushButton*>(QStringLiteral("menu_settings"))->click();
    EXPECT_EQ(pages->currentIndex(), 2);
    EXPECT_TRUE(pages->currentWidget()->findChild<ConfigDialog*>());
    test::saveShot(window_.get(), QStringLiteral("main_window_settings_page"));
    window_->findChild<QPushButton*>(QStringLiteral("menu_about"))->click();
    EXPECT_EQ(pages->currentIndex(), 3);
    test::saveShot(window_.get(), QStringLiteral("main_window_about_page"));
}

// Measures the real geometry of the controls at the window's starting size, with a device name and
// address long enough to push a card's button out of view if nothing held the width back.
TEST_F(ClientHostWindowConnectTest, NothingSitsOnTheWindowEdgeOrOffThePage)
{
    DeviceInfo long_name = remembered(
        u"a-very-long-host-name-of-the-office-network.example.test:7050", u"bob", u"x");
    long_name.computerName = u"The computer in the meeting room on the third floor, by the window";
    favoriteDevices()->prepend(remembered(u"office-pc", u"bob", u"x"));
    favoriteDevices()->prepend(long_name);
    ASSERT_TRUE(favoriteDevices()->save());

    window_ = std::make_unique<ClientHostWindow>();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // The measurements below hold for this size, so a different starting size stops the test here
    // instead of giving misleading distances.
    ASSERT_EQ(window_->size(), QSize(920, 520));
    // Pixels between a control and the bottom edge of the window.
    constexpr int kMinimumRoom = 10;

    // The router link at the foot of the navigation column, on every page.
    QPushButton* status = window_->findChild<QPushButton*>(QStringLiteral("button_status"));
    ASSERT_NE(status, nullptr);
    // Positions are dependable only after pending layout work is done, so the layouts are settled
    // after each page change and before measuring.
    settleLayouts(window_.get());
    EXPECT_GE(roomBelow(status, window_.get()), kMinimumRoom);

    // The Save button of the settings page.
    window_->findChild<QPushButton*>(QStringLiteral("menu_settings"))->click();
    QPushButton* save = window_->findChild<ConfigDialog*>()->findChild<QPushButton*>(
        QStringLiteral("button_save"));
    ASSERT_NE(save, nullptr);
    settleLayouts(window_.get());
    ASSERT_TRUE(save->isVisible());
    EXPECT_GE(roomBelow(save, window_.get()), kMinimumRoom);
    EXPECT_GE(roomBelow(status, window_.get()), kMinimumRoom);
    test::saveShot(window_.get(), QStringLiteral("main_window_settings_page_foot"));

    // Each card of the device page, the long-named one too, keeps its delete button on itself and
    // stays inside the page.
    window_->findChild<QPushButton*>(QStringLiteral("menu_device_list"))->click();
    settleLayouts(window_.get());
    const QList<UserDeviceInfoPanel*> cards = window_->findChildren<UserDeviceInfoPanel*>();
    ASSERT_EQ(cards.size(), 2);
    for (UserDeviceInfoPanel* card : cards)
    {
        ASSERT_TRUE(card->isVisible());
        auto* remove = card->findChild<QPushButton*>(QStringLiteral("button_delete"));
        ASSERT_NE(remove, nullptr);
        EXPECT_TRUE(remove->isVisible());
        // The button's rectangle is expressed in the card's own coordinates, so it can be compared
        // with card->rect(), which starts at 0,0.
        const QRect button(remove->mapTo(card, QPoint(0, 0)), remove->size());
        EXPECT_TRUE(card->rect().contains(button))
            << card->address().toStdString() << ": button " << button.x() << "+" << button.width()
            << " on a card " << card->width() << " wide";
        // The card sits on a content widget whose parent is the visible area. Comparing right
        // edges with that area, and not with the wider content, shows whether anything would need
        // sideways scrolling.
        const QWidget* viewport = card->parentWidget()->parentWidget();
        EXPECT_LE(card->mapTo(viewport, QPoint(card->width(), 0)).x(), viewport->width());
        EXPECT_LE(remove->mapTo(viewport, QPoint(remove->width(), 0)).x(), viewport->width());
    }
    test::saveShot(window_.get(), QStringLiteral("main_window_device_page_long_name"));
}

TEST_F(ClientHostWindowConnectTest, StartFollowsTheViewAndUpdateSettings)
{
    // The window of SetUp checked for updates (the default).
    EXPECT_TRUE(window_->findChild<common::UpdateChecker*>());

    // Both settings are changed before the second window is constructed, because the test is about
    // what a window does with them at start.
    settings().setShowIconsInMenus(false);
    settings().setCheckUpdates(false);
    window_ = std::make_unique<ClientHostWindow>();

    QAction* icons = window_->findChild<QAction*>(QStringLiteral("action_show_icons_in_menus"));
    EXPECT_FALSE(icons->isChecked());
    // The Qt attribute is the reverse of the setting: icons off means the attribute is on, and
    // triggering the action below must flip both.
    EXPECT_TRUE(QApplication::testAttribute(Qt::AA_DontShowIconsInMenus));
    EXPECT_FALSE(window_->findChild<common::UpdateChecker*>());

    icons->trigger();
    EXPECT_FALSE(QApplication::testAttribute(Qt::AA_DontShowIconsInMenus));
    EXPECT_TRUE(settings().showIconsInMenus());

    // The settings are shared with later tests, so the update check goes back to its default. The
    // trigger above has already turned the icons on again.
    settings().setCheckUpdates(true);
}

// Triggers the entries of both menus one after another and notes the class of the dialog each one
// opens. This way the test depends on the result and not on the entry's name or position.
TEST_F(ClientHostWindowConnectTest, MenusOpenTheClientAndUpdateSettings)
{
    struct Case
    {
        const char* menu;
        const char* dialog; // Class of the dialog its entry opens.
    };
    const Case cases[] = {
        { "menu_orvel", "client::ClientSettingsDialog" },
        { "menu_help", "client::UpdateSettingsDialog" },
    };

    for (const Case& test : cases)
    {
        QMenu* menu = window_->findChild<QMenu*>(QString::fromLatin1(test.menu));
        ASSERT_TRUE(menu) << test.menu;
        ASSERT_TRUE(window_->menuBar()->actions().contains(menu->menuAction())) << test.menu;

        int opened = 0;
        for (QAction* action : menu->actions())
        {
            // Answerer and |seen| are new for each entry, so a dialog opened by the previous entry
            // cannot be counted again.
            host::ModalAnswerer answerer;
            QString seen;
            answerer.setDialogHandler([&](QWidget* dialog) {
                seen = QString::fromLatin1(dialog->metaObject()->className());
                // section(':', -1) keeps the text after the last colon, so
                // "client::ClientSettingsDialog" gives the picture name "ClientSettingsDialog".
                if (seen == QLatin1String(test.dialog))
                    test::saveShot(dialog, QString::fromLatin1(test.dialog).section(':', -1));
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            });
            // Separators, hidden entries and submenus open no dialog of their own. The three named
            // entries are left out because their effects, such as ending the program, do not
            // belong in this loop.
            if (action->isSeparator() || !action->isVisible() || action->menu() ||
                action->objectName() == QLatin1String("action_exit") ||
                action->objectName() == QLatin1String("action_help") ||
                action->objectName() == QLatin1String("action_check_for_updates"))
            {
                continue;
            }
            action->trigger();
            if (seen == QLatin1String(test.dialog))
                ++opened;
        }
        // Exactly one entry of the menu must open the expected dialog: 0 means it is missing, 2
        // that it is there twice.
        EXPECT_EQ(opened, 1) << test.menu;
    }
}

} // namespace client
