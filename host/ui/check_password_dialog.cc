/*
 * Asks for the settings password and checks it against HostSettings on OK; the dialog stays open
 * after a wrong entry, so exec() returns Accepted only for a password that passed.
 */
#include "host/ui/check_password_dialog.h"

#include "base/logging.h"
#include "host/host_settings.h"
#include "ui_check_password_dialog.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace host {

CheckPasswordDialog::CheckPasswordDialog(QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::CheckPasswordDialog>())
{
    LOG(INFO) << "Ctor";
    ui->setupUi(this);

    connect(ui->button_box, &QDialogButtonBox::clicked,
            this, &CheckPasswordDialog::onButtonBoxClicked);

    // Waits for the event loop before fixing the height, so sizeHint() is read after construction;
    // the width stays free.
    QTimer::singleShot(0, this, [this]() { setFixedHeight(sizeHint().height()); });
}

CheckPasswordDialog::~CheckPasswordDialog()
{
    LOG(INFO) << "Dtor";
}

void CheckPasswordDialog::onButtonBoxClicked(QAbstractButton* button)
{
    // Each button other than OK rejects without looking at the text.
    if (ui->button_box->standardButton(button) != QDialogButtonBox::Ok)
    {
        reject();
        return;
    }

    if (!HostSettings::isValidPassword(ui->edit_pass->text().toStdString()))
    {
        LOG(INFO) << "Invalid password entered";
        QMessageBox::warning(this, tr("Warning"), tr("You entered an incorrect password."),
                             QMessageBox::Ok);
        ui->edit_pass->selectAll();
        ui->edit_pass->setFocus();
        return;
    }

    accept();
}

} // namespace host
