/*
 * Drives the address box with real mouse clicks and checks its rows, its edit text and the signals
 * it sends. The fixture shows a box with three addresses, of which the middle one is starred, and
 * the tests open the drop-down when they need to click in it. Stars are recognised by comparing
 * icon pictures, as the row is asked for nothing but its button's icon.
 */
#include "client/ui/qr_combobox.h"

#include "client/ui/combo_box_item.h"
#include "client/ui/message_box_test_util.h"
#include "client/ui/window_test_util.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace client {

namespace {

// Gives null when the position has no address row; the tests use it only for positions they have
// filled.
ComboBoxItem* row(QRCombobox* box, int i)
{
    return qobject_cast<ComboBoxItem*>(box->list_widget->itemWidget(box->list_widget->item(i)));
}

// Both sides of a comparison are rendered at the same requested size, so equal icons give equal
// images.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 32)).toImage();
}

bool isStarred(ComboBoxItem* item)
{
    return iconImage(item->collection_button->icon()) ==
           iconImage(QIcon(QStringLiteral(":/img/collection.png")));
}

// Each test gets a new box, so rows and edit text do not carry over from one test to the next.
class QRComboboxTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The application object must exist before anything is done with widgets. box_ is a member
        // and is built before SetUp(), so the fixture's order matters when changing this.
        test::testApplication();
        box_.resize(420, 40);
        box_.addAddressItem(QStringLiteral("192.168.7.10"), QStringLiteral("192.168.7.10"), false);
        box_.addAddressItem(QStringLiteral("123456789"), QStringLiteral("123456789"), true);
        box_.addAddressItem(QStringLiteral("host.example.test:7060"),
                            QStringLiteral("host.example.test:7060"), false);
        box_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box_));
    }

    void openPopup()
    {
        box_.combo_box->showPopup();
        // The drop-down may appear only after some events are handled, so the test waits for it
        // before it clicks.
        ASSERT_TRUE(test::waitFor([this]() { return box_.list_widget->isVisible(); }));
    }

    QRCombobox box_;
};

} // namespace

TEST_F(QRComboboxTest, RowsShowAddressesStarsAndIndices)
{
    ASSERT_EQ(box_.list_widget->count(), 3);
    EXPECT_EQ(row(&box_, 1)->text_label->text(), QStringLiteral("123456789"));
    // The caller's data is on the list item, not on the row widget.
    EXPECT_EQ(box_.list_widget->item(2)->data(Qt::UserRole).toString(),
              QStringLiteral("host.example.test:7060"));
    EXPECT_FALSE(isStarred(row(&box_, 0)));
    EXPECT_TRUE(isStarred(row(&box_, 1)));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(row(&box_, i)->index, i);
    // The rows carry no text: the box's edit text stays free for typing.
    EXPECT_TRUE(box_.combo_box->currentText().isEmpty());

    // The box with its open drop-down below it, as the user sees them.
    const QPixmap box_picture = box_.grab();
    openPopup();
    QWidget* popup = box_.list_widget->window();
    const QPixmap popup_picture = popup->grab();
    // As wide as the wider picture and as tall as both together, since the second is drawn right
    // below the first.
    QPixmap shot(qMax(box_picture.width(), popup_picture.width()),
                 box_picture.height() + popup_picture.height());
    shot.fill(Qt::white);
    {
        // The inner block ends the painter before the pixmap is saved.
        QPainter painter(&shot);
        painter.drawPixmap(0, 0, box_picture);
        painter.drawPixmap(0, box_picture.height(), popup_picture);
    }
    test::savePicture(shot, QStringLiteral("address_combobox_open"));
}

TEST_F(QRComboboxTest, LeftClickOnARowTakesItsAddressAndCloses)
{
    openPopup();
    // A right click must change nothing: the drop-down stays open and the edit text stays empty.
    QTest::mouseClick(row(&box_, 2)->text_label, Qt::RightButton);
    EXPECT_TRUE(box_.list_widget->isVisible());
    EXPECT_TRUE(box_.combo_box->currentText().isEmpty());

    QTest::mouseClick(row(&box_, 2)->text_label, Qt::LeftButton);
    EXPECT_TRUE(test::waitFor([this]() { return !box_.list_widget->isVisible(); }));
    EXPECT_EQ(box_.combo_box->currentText(), QStringLiteral("host.example.test:7060"));
}

TEST_F(QRComboboxTest, StarAndDeleteSignals)
{
    // Both spies are set up before the first click, so their counts start from zero.
    QSignalSpy stars(&box_, &QRCombobox::collectionAddress);
    QSignalSpy deletes(&box_, &QRCombobox::deleteAddress);

    // A star click reports the address and leaves the popup and the edit text alone.
    openPopup();
    QTest::mouseClick(row(&box_, 0)->collection_button, Qt::LeftButton);
    // Stops here if the signal did not come, because the next line reads the first record.
    ASSERT_EQ(stars.count(), 1);
    EXPECT_EQ(stars.at(0).at(0).toString(), QStringLiteral("192.168.7.10"));
    EXPECT_TRUE(box_.list_widget->isVisible());
    EXPECT_TRUE(box_.combo_box->currentText().isEmpty());
    EXPECT_FALSE(isStarred(row(&box_, 0))); // The main window decides.

    // Delete reports the address with the index the row was given, and closes the popup.
    QTest::mouseClick(row(&box_, 2)->delete_button, Qt::LeftButton);
    ASSERT_EQ(deletes.count(), 1);
    EXPECT_EQ(deletes.at(0).at(0).toString(), QStringLiteral("host.example.test:7060"));
    EXPECT_EQ(deletes.at(0).at(1).toInt(), 2);
    EXPECT_TRUE(test::waitFor([this]() { return !box_.list_widget->isVisible(); }));

    // Removing a middle row keeps the later rows' indices.
    delete box_.list_widget->takeItem(0);
    openPopup();
    // With the first row gone, position 1 holds the row added third, which still reports 2.
    QTest::mouseClick(row(&box_, 1)->delete_button, Qt::LeftButton);
    ASSERT_EQ(deletes.count(), 2);
    EXPECT_EQ(deletes.at(1).at(1).toInt(), 2);
}

TEST_F(QRComboboxTest, StarMarkingAndClearing)
{
    row(&box_, 0)->setCollected();
    EXPECT_TRUE(isStarred(row(&box_, 0)));

    // The same address twice: only the first row is cleared.
    box_.addAddressItem(QStringLiteral("123456789"), QVariant(), true);
    // The matching rows are now at positions 1 and 3, and the search stops at 1.
    box_.clearCollection(QStringLiteral("123456789"));
    EXPECT_FALSE(isStarred(row(&box_, 1)));
    EXPECT_TRUE(isStarred(row(&box_, 3)));
    EXPECT_EQ(row(&box_, 3)->index, 3);

    // An address that no row shows leaves the stars as they were.
    box_.clearCollection(QStringLiteral("no.such.host"));
    EXPECT_TRUE(isStarred(row(&box_, 0)));
}

} // namespace client
