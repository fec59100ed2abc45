/*
 * Fills the router form from the stored configuration, checks what the user typed and writes it
 * back on Ok. The constructor loads the values and ties the check box to the enabled state of the
 * fields. A click in the button box runs the checks in the order address, user name, password; the
 * first failure shows a warning and leaves the dialog open. The store is written after all three
 * have passed.
 */
#include "client/ui/client_settings_dialog.h"

#include "base/net/address.h"
#include "base/peer/user.h"
#include "client/router_config_storage.h"
#include "ui_client_settings_dialog.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace client {

namespace {

constexpr uint16_t kDefaultRouterPort = RouterConfigStorage::kDefaultPort;
constexpr int kMaxPasswordLength = 64;

// The router address as the user types it: the port only when it is not the default one.
QString addressText(const std::u16string& host, uint16_t port)
{
    QString text = QString::fromStdU16String(host);
    // The brackets keep the colons of an IPv6 host apart from the one before the port: "::1" with
    // port 8070 becomes "[::1]:8070".
    if (base::Address::isValidIpV6Address(host))
        text = QLatin1Char('[') + text + QLatin1Char(']');
    if (port != kDefaultRouterPort)
        text += QLatin1Char(':') + QString::number(port);
    return text;
}

} // namespace

ClientSettingsDialog::ClientSettingsDialog(QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::ClientSettingsDialog>())
{
    ui->setupUi(this);

    RouterConfigStorage storage;
    {
        // Destroyed at the end of the block, which wipes its password.
        const RouterConfig config = storage.storedRouterConfig();

        ui->edit_address->setText(
            config.address.empty() ? QString() : addressText(config.address, config.port));
        ui->edit_username->setText(QString::fromStdU16String(config.username));
        ui->edit_password->setText(QString::fromStdU16String(config.password));
    }

    ui->checkbox_enable_router->setChecked(true);
    if (!storage.isEnabled())
    {
        ui->checkbox_enable_router->setChecked(false);
        // The toggled signal is connected further down, so clearing the box above does not reach
        // the fields and they are disabled by hand.
        setRouterFieldsEnabled(false);
    }

    connect(ui->checkbox_enable_router, &QCheckBox::toggled,
            this, &ClientSettingsDialog::setRouterFieldsEnabled);
    connect(ui->buttonbox, &QDialogButtonBox::clicked,
            this, &ClientSettingsDialog::onButtonBoxClicked);

    // Runs from the event loop, once the constructor has returned.
    QTimer::singleShot(0, this, &ClientSettingsDialog::adjustSize);
}

ClientSettingsDialog::~ClientSettingsDialog() = default;

void ClientSettingsDialog::onButtonBoxClicked(QAbstractButton* button)
{
    if (ui->buttonbox->standardButton(button) != QDialogButtonBox::Ok)
    {
        reject();
        close();
        return;
    }

    const base::Address address = base::Address::fromString(
        ui->edit_address->text().toStdU16String(), kDefaultRouterPort);
    if (!address.isValid())
    {
        showError(ui->edit_address, tr("An invalid router address was entered."));
        return;
    }

    const QString user_name = ui->edit_username->text();
    if (!base::User::isValidUserName(user_name.toStdU16String()))
    {
        showError(ui->edit_username,
                  tr("The user name can not be empty and can contain only alphabet characters, "
                     "numbers and _, -, . characters."));
        return;
    }

    const QString password = ui->edit_password->text();
    if (password.isEmpty() || password.size() > kMaxPasswordLength)
    {
        showError(ui->edit_password, tr("Password cannot be empty."));
        return;
    }

    {
        RouterConfig config;
        config.address = address.host();
        config.port = address.port();
        config.username = user_name.toStdU16String();
        config.password = password.toStdU16String();

        RouterConfigStorage storage;
        // The configuration is stored with the box cleared too, so the values are still there when
        // the router is switched on again.
        storage.setEnabled(ui->checkbox_enable_router->isChecked());
        storage.setRouterConfig(config);
        accept();
    }

    close();
}

void ClientSettingsDialog::setRouterFieldsEnabled(bool enable)
{
    ui->label_address->setEnabled(enable);
    ui->edit_address->setEnabled(enable);
    ui->label_username->setEnabled(enable);
    ui->edit_username->setEnabled(enable);
    ui->label_password->setEnabled(enable);
    ui->edit_password->setEnabled(enable);
}

// The warning blocks until it is dismissed, and the focus is set after that. With the box cleared
// the field is disabled and does not take the focus.
void ClientSettingsDialog::showError(QLineEdit* field, const QString& message)
{
    QMessageBox::warning(this, tr("Warning"), message, QMessageBox::Ok);
    field->setFocus();
    field->selectAll();
}

} // namespace client
