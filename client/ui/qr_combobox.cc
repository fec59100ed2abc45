/*
 * Builds an editable combo box whose drop-down is a list widget with a custom widget in each row.
 * The combo box and the list share one model, and the row widgets carry the address, the star and
 * the delete button. Clicks on a row come back as its signals: choosing an address is handled
 * here, while star and delete are passed on to the owner, which changes the list itself.
 */
#include "client/ui/qr_combobox.h"

#include "client/ui/combo_box_item.h"
#include "client/ui/no_focus_frame_delegate.h"
#include "client/ui/sys_info_resources.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace client {

namespace {

const char kComboBoxStyle[] =
    "QComboBox {"
    " border: 1px solid #CDCDCD; border-radius: 3px; background: transparent; color: #505050;"
    " padding-left: 4px; font-size: 16pt; height: 32px; }"
    "QComboBox::drop-down {"
    " subcontrol-origin: padding; subcontrol-position: top right; width: 25px;"
    " border-left: 1px solid #E1E8EE;"
    " border-top-right-radius: 3px; border-bottom-right-radius: 3px; }"
    "QComboBox::drop-down:hover { background: #E9E9E9; }"
    "QComboBox::drop-down:pressed { background: #CDCDCD; }"
    "QComboBox::down-arrow {"
    " image: url(:/img/arrow-down.png); background-position: center; background-repeat: no-repeat;"
    " width: 10px; height: 10px; }";

} // namespace

QRCombobox::QRCombobox(QWidget* parent)
    : QWidget(parent)
{
    initSysInfoResources();

    combo_box = new QComboBox(this);
    list_widget = new QListWidget(this);
    // The list does not own its delegate; it lives with this widget.
    list_widget->setItemDelegate(new NoFocusFrameDelegate(this));
    list_widget->setStyleSheet(QStringLiteral("QListWidget::Item{height:36px; }"));

    combo_box->setEditable(true);
    // The model has to be set before the view: a list widget works only with its own model, and
    // the combo box must already be using it when it takes the view.
    combo_box->setModel(list_widget->model());
    combo_box->setView(list_widget);
    combo_box->setMaxVisibleItems(10);
    combo_box->setStyleSheet(QString::fromLatin1(kComboBoxStyle));

    layout = new QHBoxLayout(this);
    layout->addWidget(combo_box);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
}

QRCombobox::~QRCombobox() = default;

void QRCombobox::addAddressItem(const QString& address, const QVariant& data, bool favourite)
{
    auto* row = new ComboBoxItem(this);
    // Counted before the new item is added, so the first row gets 0. The number is not updated
    // when other rows are removed later.
    row->index = list_widget->count();
    row->text_label->setText(address);
    if (favourite)
        row->setCollected();

    connect(row, &ComboBoxItem::itemClicked, this, [this](const QString& text) {
        // The items have no text of their own, so the address goes in as edit text. The selection
        // is cleared first, because clearing it afterwards would wipe the text again.
        combo_box->setCurrentIndex(-1);
        combo_box->setEditText(text);
        combo_box->hidePopup();
    });
    connect(row, &ComboBoxItem::deleteAddress, this, [this](const QString& text, int index) {
        emit deleteAddress(text, index);
        combo_box->hidePopup();
    });
    connect(row, &ComboBoxItem::collectionAddress, this, &QRCombobox::collectionAddress);

    // Creating the item with the list as parent appends it; the row widget can be attached only to
    // an item already in the list.
    auto* item = new QListWidgetItem(list_widget);
    item->setData(Qt::UserRole, data);
    list_widget->setItemWidget(item, row);
}

void QRCombobox::clearCollection(const QString& address)
{
    for (int i = 0; i < list_widget->count(); ++i)
    {
        // The cast gives null for an item without an address row, and such items are passed over.
        auto* row = qobject_cast<ComboBoxItem*>(list_widget->itemWidget(list_widget->item(i)));
        if (row && row->text_label->text() == address)
        {
            row->collection_button->setIcon(QIcon(QStringLiteral(":/img/collection_no.png")));
            return;
        }
    }
}

} // namespace client
