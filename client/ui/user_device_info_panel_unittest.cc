/*
 * Checks the panel as it appears on screen and the signals it sends. The first test fills a panel,
 * clicks, double-clicks and sends hover events, comparing signal arguments and pixel colours. The
 * second squeezes overlong texts into a narrow page and checks the layout. Both save a picture
 * when ORVEL_SCREENSHOT_DIR is set.
 */
#include "client/ui/user_device_info_panel.h"

#include "client/ui/device_info.h"
#include "client/ui/elided_label.h"
#include "client/ui/window_test_util.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace client {

TEST(UserDeviceInfoPanelTest, ShowsTheFavouriteAndReportsClicks)
{
    test::testApplication();

    DeviceInfo device;
    device.userId = u"[fe80::1]:7060";
    device.computerName = u"Büro-PC";

    UserDeviceInfoPanel panel;
    panel.setDeviceInfo(device);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    EXPECT_EQ(panel.findChild<QLabel*>("label_address")->text(), "[fe80::1]:7060");
    EXPECT_EQ(panel.findChild<QLabel*>("label_hostname")->text(), QString::fromUtf8("Büro-PC"));
    EXPECT_EQ(panel.height(), 80);
    auto* button = panel.findChild<QPushButton*>("button_delete");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->icon().isNull());

    // A spy records only what is emitted after it is made, so both exist before the first click.
    // at(0).at(0) is the first argument of the first emission.
    QSignalSpy deleted(&panel, &UserDeviceInfoPanel::deleteCollection);
    QSignalSpy clicked(&panel, &UserDeviceInfoPanel::clickItem);

    button->click();
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toString(), "[fe80::1]:7060");
    // Deleting must not be reported as opening the item as well.
    EXPECT_EQ(clicked.count(), 0);

    QTest::mouseDClick(&panel, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toString(), "[fe80::1]:7060");

    // The pointer over the panel lights it up; leaving restores it.
    const QPoint inside(250, 40);
    // Taken before any hover event, so it shows the panel's starting colour, which neither
    // enterEvent() nor leaveEvent() has set yet.
    const QColor normal = panel.grab().toImage().pixelColor(inside);
    QEnterEvent enter(inside, inside, panel.mapToGlobal(inside));
    // Sent straight to the panel, so the result does not hang on where the real pointer is.
    QCoreApplication::sendEvent(&panel, &enter);
    const QImage hovered = panel.grab().toImage();
    EXPECT_EQ(hovered.pixelColor(inside), QColor("#E5F0FA"));
    if (const char* folder = std::getenv("ORVEL_SCREENSHOT_DIR"))
        hovered.save(QString::fromLocal8Bit(folder) + "/user_device_info_panel.png");

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&panel, &leave);
    EXPECT_EQ(panel.grab().toImage().pixelColor(inside), normal);
    // Together with the line above, this ties the starting look to kNormalStyle: if the two
    // colours differed, a card would change for good after its first hover.
    EXPECT_EQ(normal, QColor("#F7FAFC"));
}

TEST(UserDeviceInfoPanelTest, LongNamesEndInDotsAndKeepTheDeleteButtonOnTheCard)
{
    test::testApplication();

    // A card in its half of the device page.
    QWidget page;
    // The fixed width leaves the layout no room to grow, so the long texts have to give way
    // instead of pushing the button out.
    page.setFixedWidth(420);
    auto* layout = new QHBoxLayout(&page);
    // Owned by the page, which deletes it when the test ends.
    auto* panel = new UserDeviceInfoPanel(&page);
    layout->addWidget(panel);

    DeviceInfo device;
    device.userId = u"a-very-long-host-name-of-the-office-network.example.test:7050";
    device.computerName = u"The computer in the meeting room on the third floor, by the window";
    panel->setDeviceInfo(device);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    auto* button = panel->findChild<QPushButton*>("button_delete");
    EXPECT_LE(panel->geometry().right(), page.width());
    // Maps the button's right edge into page coordinates. A button 30 wide starting at x 380 would
    // give 410, within the 420 of the page.
    EXPECT_LE(button->mapTo(&page, QPoint(button->width(), 0)).x(), page.width());

    for (const char* name : { "label_address", "label_hostname" })
    {
        // Looking for ElidedLabel, not QLabel, also fails the test if the form goes back to a
        // plain label.
        auto* label = panel->findChild<ElidedLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        // The ending is the single ellipsis character, not three full stops.
        EXPECT_TRUE(label->shownText().endsWith(QString::fromUtf8("\u2026"))) << name;
    }
    // Whoever asks still gets the whole address.
    EXPECT_EQ(panel->address(), QString::fromStdU16String(device.userId));
    if (const char* folder = std::getenv("ORVEL_SCREENSHOT_DIR"))
        page.grab().save(QString::fromLocal8Bit(folder) + "/device_card_long_name.png");
}

} // namespace client
