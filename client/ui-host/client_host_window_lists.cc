// The remembered computers of the main window: the recent list behind the address box, the
// collection behind the stars and the device-list page, and the credentials kept with them.

#include "client/ui-host/client_host_window.h"

#include "base/logging.h"
#include "base/net/address.h"
#include "base/peer/host_id.h"
#include "client/router_config_storage.h"
#include "client/ui-host/client_host_window_util.h"
#include "client/ui/combo_box_item.h"
#include "client/ui/device_list_storage.h"
#include "client/ui/qr_combobox.h"
#include "client/ui/user_device_info_panel.h"
#include "ui_client_host_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace client {

namespace {

// The text a computer is stored under, from what the user typed: a host ID as it is, an address
// in the one form the lists use (so "pc:7050" finds "pc" and an IPv6 host its bracketed form).
std::u16string storedText(const QString& typed)
{
    // Surrounding blanks are dropped first, so pasted text matches too.
    const std::u16string text = typed.trimmed().toStdU16String();
    // Tested before the address parser, which must not get to reinterpret a host ID.
    if (base::isHostId(text))
        return text;

    // The default port fills in when none was typed, so "pc" and "pc:7050" give the same host and
    // port and therefore the same stored text. Text that does not parse is returned as typed.
    const base::Address address = base::Address::fromString(text, Config::kDefaultPort);
    if (!address.isValid())
        return text;
    return DeviceInfo::addressText(address.host(), address.port());
}

// Returns false only when the address is not in the list, leaving both strings untouched. True
// means that the computer is known, not that there are credentials: both strings may come back
// empty.
bool deviceCredentials(DeviceListStorage* storage, std::u16string_view address,
                       std::u16string* username, std::u16string* password)
{
    DeviceInfo device;
    if (!storage->find(&device, address))
        return false;
    if (!device.credentials(username, password))
    {
        // Not remembered or unreadable (another user's file): the session window asks.
        username->clear();
        // Both are emptied together so that no half-filled pair reaches the caller.
        password->clear();
    }
    return true;
}

} // namespace

// The row of the address box that shows |address|; null when none does.
ComboBoxItem* addressRow(QRCombobox* box, const QString& address)
{
    for (int i = 0; i < box->list_widget->count(); ++i)
    {
        auto* row = qobject_cast<ComboBoxItem*>(
            box->list_widget->itemWidget(box->list_widget->item(i)));
        // The cast gives null for an entry without a row widget of this type. The text must match
        // exactly, so callers pass the stored form.
        if (row && row->text_label->text() == address)
            return row;
    }
    return nullptr;
}

// Hides the form's own combo box and puts the custom one in its layout. It has to run before
// anything that uses address_box_, including addressCombo() and connectAddressCombo().
void ClientHostWindow::initAddressCombo()
{
    ui->combo_address->hide();
    address_box_ = new QRCombobox(this);
    ui->verticalLayout_address->addWidget(address_box_);
}

// Has to come before fillAddressList() and fillDeviceList(), which only read the lists held in
// memory.
void ClientHostWindow::loadComputerLists()
{
    favoriteDevices()->load();
    recentDevices()->load();
}

void ClientHostWindow::connectAddressCombo()
{
    connect(address_box_, &QRCombobox::deleteAddress, this, [this](const QString& address, int) {
        removeRecentAddress(address);
    });
    connect(address_box_, &QRCombobox::collectionAddress, this, &ClientHostWindow::toggleCollection);
    connect(addressCombo()->lineEdit(), &QLineEdit::returnPressed,
            this, &ClientHostWindow::connectToHost);
}

QComboBox* ClientHostWindow::addressCombo() const
{
    return address_box_->combo_box;
}

QStringList ClientHostWindow::addressRows() const
{
    QStringList rows;
    for (int i = 0; i < address_box_->list_widget->count(); ++i)
    {
        auto* row = qobject_cast<ComboBoxItem*>(
            address_box_->list_widget->itemWidget(address_box_->list_widget->item(i)));
        if (row)
            rows << row->text_label->text();
    }
    return rows;
}

bool ClientHostWindow::recentCredentials(const QString& address, std::u16string* username,
                                         std::u16string* password) const
{
    // What the user typed is brought to the stored form first; without that, "pc:7050" would miss
    // an entry kept as "pc".
    return deviceCredentials(recentDevices(), storedText(address), username, password);
}

std::optional<RouterConfig> ClientHostWindow::relayRouterConfig() const
{
    // Read from storage on each call, so a changed router takes effect with the next connection.
    // An empty result means that no valid router is configured.
    RouterConfig router_config = RouterConfigStorage().routerConfig();
    if (!router_config.isValid())
        return std::nullopt;
    return router_config;
}

void ClientHostWindow::connectToHostFromCollection(const QString& address)
{
    std::u16string username;
    std::u16string password;
    // The address comes from a panel and is already in stored form, so it is looked up unchanged.
    // Known computers without readable credentials still go on, with empty strings.
    if (!deviceCredentials(favoriteDevices(), address.toStdU16String(), &username, &password))
        return;

    connectToHostImpl(address, username, password);
    // Clears this function's own copy of the password once the connection call has returned.
    wipeString(&password);
}

void ClientHostWindow::onSessionConnected(const Config& config, const PeerConfig& peerConfig)
{
    DeviceInfo device;
    // Built with the same function as storedText() uses, so a later lookup by typed text finds
    // this entry.
    device.userId = DeviceInfo::addressText(config.address_or_id, config.port);
    device.setCredentials(config.username, config.password);
    device.computerName = peerConfig.computer_name;

    DeviceListStorage* recent = recentDevices();
    recent->putFirst(device, DeviceListStorage::kMaxRecentCount);
    // A failed save is only logged; the list in memory keeps the new entry for this run.
    if (!recent->save())
        LOG(WARNING) << "Unable to save the recent computers";

    // Refilling resets the selection, which would lose what is in the edit field, so the text is
    // kept and put back.
    const QString edit_text = addressCombo()->currentText();
    fillAddressList();
    addressCombo()->setEditText(edit_text);
}

void ClientHostWindow::OnSessionAccessDenied(const Config& config)
{
    // The credentials that were refused are forgotten; the computer stays in both lists.
    const std::u16string address = DeviceInfo::addressText(config.address_or_id, config.port);

    // The same computer can have credentials in either list. Clearing just one would let the
    // refused ones be used again from the other.
    DeviceListStorage* recent = recentDevices();
    DeviceListStorage* favorites = favoriteDevices();
    recent->clearAuthKey(address);
    favorites->clearAuthKey(address);

    if (!recent->save())
        LOG(WARNING) << "Unable to save the recent computers";
    if (!favorites->save())
        LOG(WARNING) << "Unable to save the favourite computers";
}

void ClientHostWindow::fillAddressList()
{
    address_box_->list_widget->clear();

    DeviceListStorage* favorites = favoriteDevices();
    for (const DeviceInfo& device : recentDevices()->devices())
    {
        const QString text = QString::fromStdU16String(device.userId);
        // The last argument sets the star, so the rows reflect the collection as it is at this
        // moment.
        address_box_->addAddressItem(text, text, favorites->contains(device.userId));
    }
    // With no row selected, the box does not present an entry as if the user had chosen it.
    addressCombo()->setCurrentIndex(-1);
}

void ClientHostWindow::removeRecentAddress(const QString& address)
{
    DeviceListStorage* recent = recentDevices();
    recent->remove(address.toStdU16String());
    if (!recent->save())
        LOG(WARNING) << "Unable to save the recent computers";

    // Takes out the single row instead of calling fillAddressList(), which would reset the
    // selection.
    for (int i = 0; i < address_box_->list_widget->count(); ++i)
    {
        QListWidgetItem* item = address_box_->list_widget->item(i);
        auto* row = qobject_cast<ComboBoxItem*>(address_box_->list_widget->itemWidget(item));
        if (row && row->text_label->text() == address)
        {
            // takeItem() hands ownership to the caller, so the item has to be deleted here.
            delete address_box_->list_widget->takeItem(i);
            break;
        }
    }
}

void ClientHostWindow::toggleCollection(const QString& address)
{
    const std::u16string text = address.toStdU16String();
    DeviceListStorage* favorites = favoriteDevices();

    // The address is the row's own text, already in stored form, so it serves directly as the key.
    if (favorites->contains(text))
    {
        favorites->remove(text);
        if (!favorites->save())
            LOG(WARNING) << "Unable to save the favourite computers";
        address_box_->clearCollection(address);
    }
    else
    {
        DeviceInfo device;
        if (recentDevices()->find(&device, text))
        {
            // The whole recent entry is copied, so the computer name and credentials come along
            // with the address.
            favorites->prepend(device);
            if (!favorites->save())
                LOG(WARNING) << "Unable to save the favourite computers";
        }
        if (ComboBoxItem* row = addressRow(address_box_, address))
            row->setCollected();
    }

    fillDeviceList();
}

void ClientHostWindow::removeFromCollection(const QString& address)
{
    const std::u16string text = address.toStdU16String();
    DeviceListStorage* favorites = favoriteDevices();
    // Nothing to remove means no save and no rebuilding of the page.
    if (!favorites->contains(text))
        return;

    favorites->remove(text);
    if (!favorites->save())
        LOG(WARNING) << "Unable to save the favourite computers";
    fillDeviceList();
    address_box_->clearCollection(address);
}

void ClientHostWindow::fillDeviceList()
{
    // takeAt() returns null once the layout is empty, which ends the loop. Deleting a layout item
    // does not delete its widget, so both are deleted.
    while (QLayoutItem* item = ui->gridLayout_device->takeAt(0))
    {
        delete item->widget();
        delete item;
    }

    int index = 0;
    for (const DeviceInfo& device : favoriteDevices()->devices())
    {
        UserDeviceInfoPanel* panel = new UserDeviceInfoPanel(ui->scrollAreaWidgetContents);
        // The panel gets the stored text unchanged, because its signals hand the address back as
        // the lookup key.
        panel->setAddress(QString::fromStdU16String(device.userId));
        panel->setComputerName(QString::fromStdU16String(device.computerName));
        // Fills two columns row by row: the third device has index 2 and lands in row 1, column 0.
        ui->gridLayout_device->addWidget(panel, index / 2, index % 2, 1, 1);

        connect(panel, &UserDeviceInfoPanel::deleteCollection,
                this, &ClientHostWindow::removeFromCollection);
        connect(panel, &UserDeviceInfoPanel::clickItem,
                this, &ClientHostWindow::connectToHostFromCollection);
        ++index;
    }
}

} // namespace client
