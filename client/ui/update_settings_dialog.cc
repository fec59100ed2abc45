/*
 * Edits the update check and the update server. The constructor loads both settings into the
 * widgets, and only the OK button writes them back.
 */
#include "client/ui/update_settings_dialog.h"

#include "base/logging.h"
#include "client/ui/client_settings.h"
#include "ui_update_settings_dialog.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTimer>

namespace client {

UpdateSettingsDialog::UpdateSettingsDialog(QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::UpdateSettingsDialog>())
{
    LOG(INFO) << "Ctor";
    ui->setupUi(this);

    ClientSettings settings;
    ui->checkbox_check_updates->setChecked(settings.checkUpdates());

    const QString server = settings.updateServer();
    ui->edit_server->setText(server);

    // The check box is not stored but derived: any address other than the default counts as
    // custom.
    const bool custom = server != QString::fromLatin1(ClientSettings::kDefaultUpdateServer);
    ui->checkbox_custom_server->setChecked(custom);
    ui->edit_server->setEnabled(custom);

    // Connected after the initial state is set, so loading does not run it. Clearing the box
    // replaces a typed address with the default.
    connect(ui->checkbox_custom_server, &QCheckBox::toggled, this, [this](bool checked) {
        ui->edit_server->setEnabled(checked);
        if (!checked)
            ui->edit_server->setText(QString::fromLatin1(ClientSettings::kDefaultUpdateServer));
    });

    connect(ui->button_box, &QDialogButtonBox::clicked, this, [this](QAbstractButton* button) {
        if (ui->button_box->standardButton(button) == QDialogButtonBox::Ok)
        {
            ClientSettings settings;
            settings.setCheckUpdates(ui->checkbox_check_updates->isChecked());
            settings.setUpdateServer(ui->edit_server->text());
            accept();
            return;
        }
        reject();
    });

    // Runs once control returns to the event loop, after construction has finished.
    QTimer::singleShot(0, this, &UpdateSettingsDialog::adjustSize);
}

UpdateSettingsDialog::~UpdateSettingsDialog()
{
    LOG(INFO) << "Dtor";
}

} // namespace client
