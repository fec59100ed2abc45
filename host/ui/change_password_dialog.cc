/*
 * Asks for a new password and, in one of its two modes, first for the old one. A click on Ok runs
 * the checks in order and stops at the first failure with a warning, leaving the dialog open for
 * another try. Only when all of them pass is the dialog accepted. Nothing is saved here: the
 * caller reads the new password from the dialog after acceptance.
 */
#include "host/ui/change_password_dialog.h"

#include "base/logging.h"
#include "host/host_settings.h"
#include "ui_change_password_dialog.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace host {

namespace {

void showWarning(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, ChangePasswordDialog::tr("Warning"), text, QMessageBox::Ok);
}

} // namespace

ChangePasswordDialog::ChangePasswordDialog(Mode mode, QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::ChangePasswordDialog>()),
      mode_(mode)
{
    LOG(INFO) << "ChangePasswordDialog Ctor (" << static_cast<int>(mode) << ")";
    ui->setupUi(this);

    // The old password fields are only hidden, so the click handler must test the mode too before
    // it reads them.
    if (mode_ == Mode::NEW_PASSWORD)
    {
        ui->label_old_pass->hide();
        ui->edit_old_pass->hide();
    }

    connect(ui->button_box, &QDialogButtonBox::clicked,
            this, &ChangePasswordDialog::onButtonBoxClicked);

    // Runs once control is back in the event loop, so the size hint reflects the hidden rows; only
    // the height is fixed, the width stays adjustable.
    QTimer::singleShot(0, this, [this]() { setFixedHeight(sizeHint().height()); });
}

ChangePasswordDialog::~ChangePasswordDialog()
{
    LOG(INFO) << "ChangePasswordDialog Dtor";
}

QString ChangePasswordDialog::newPassword() const
{
    return ui->edit_new_pass->text();
}

void ChangePasswordDialog::onButtonBoxClicked(QAbstractButton* button)
{
    // Any button other than Ok counts as cancel, without checking the fields.
    if (ui->button_box->standardButton(button) != QDialogButtonBox::Ok)
    {
        reject();
        return;
    }

    if (mode_ == Mode::CHANGE_PASSWORD)
    {
        if (ui->edit_old_pass->text().isEmpty())
        {
            showWarning(this, tr("You must enter your old password."));
            ui->edit_old_pass->setFocus();
            return;
        }

        if (!HostSettings::isValidPassword(ui->edit_old_pass->text().toStdString()))
        {
            showWarning(this, tr("You entered an incorrect old password."));
            ui->edit_old_pass->selectAll();
            ui->edit_old_pass->setFocus();
            return;
        }

        if (ui->edit_new_pass->text().isEmpty())
        {
            showWarning(this, tr("New password cannot be empty."));
            ui->edit_new_pass->setFocus();
            return;
        }
    }
    else if (ui->edit_new_pass->text().isEmpty())
    {
        showWarning(this, tr("Password cannot be empty."));
        ui->edit_new_pass->selectAll();
        ui->edit_new_pass->setFocus();
        return;
    }

    // Compared exactly, so a difference in case or a trailing space is a mismatch.
    if (ui->edit_new_pass->text() != ui->edit_new_pass_repeat->text())
    {
        showWarning(this, tr("The passwords entered do not match."));
        ui->edit_new_pass->selectAll();
        ui->edit_new_pass->setFocus();
        return;
    }

    accept();
}

} // namespace host
