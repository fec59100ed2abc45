/*
 * Builds one row of the address list and reports what the user does with it through signals. A
 * left click on the row emits itemClicked, and the two buttons emit collectionAddress and
 * deleteAddress. The address and index are read at the moment of the click, so values filled in
 * after construction are the ones sent.
 */
#include "client/ui/combo_box_item.h"

#include "client/ui/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {

const char kIconButtonStyle[] = "QPushButton{border:none; background:transparent;}";

QPushButton* makeIconButton(QWidget* parent, const QString& icon)
{
    auto* button = new QPushButton(parent);
    // The fixed size keeps the layout from stretching the button, so spare width goes to the
    // address.
    button->setFixedSize(16, 32);
    button->setIconSize(QSize(16, 32));
    button->setStyleSheet(QString::fromLatin1(kIconButtonStyle));
    button->setIcon(QIcon(icon));
    // The row is clicked with the mouse; the buttons must not take the popup's focus.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

ComboBoxItem::ComboBoxItem(QWidget* parent)
    : QWidget(parent)
{
    icon_label = new QLabel(this);
    const QPixmap logo(QStringLiteral(":/img/user-logo.png"));
    icon_label->setPixmap(logo);
    // A pixmap that failed to load has size 0x0, and the label then takes no width.
    icon_label->setFixedSize(logo.size());

    // Long addresses end in "..." instead of pushing the buttons out of the row.
    text_label = new client::ElidedLabel(this);
    text_label->setStyleSheet(QStringLiteral("QLabel{font-size: 16pt;}"));

    collection_button = makeIconButton(this, QStringLiteral(":/img/collection_no.png"));
    delete_button = makeIconButton(this, QStringLiteral(":/img/address-delete-hover.png"));

    layout = new QHBoxLayout(this);
    layout->addWidget(icon_label);
    layout->addWidget(text_label, 1);
    layout->addWidget(collection_button);
    layout->addWidget(delete_button);
    layout->setSpacing(5);
    layout->setContentsMargins(10, 5, 10, 5);
    setLayout(layout);

    connect(collection_button, &QPushButton::clicked, this, [this]() {
        emit collectionAddress(text_label->text());
    });
    connect(delete_button, &QPushButton::clicked, this, [this]() {
        emit deleteAddress(text_label->text(), index);
    });
}

ComboBoxItem::~ComboBoxItem() = default;

void ComboBoxItem::setCollected()
{
    // Changes only the picture: the button still emits collectionAddress, and nothing here turns
    // the star back.
    collection_button->setIcon(QIcon(QStringLiteral(":/img/collection.png")));
}

void ComboBoxItem::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit itemClicked(text_label->text());
}
