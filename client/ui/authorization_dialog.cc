/*
 * Collects the credentials for a connection and checks them before the dialog may be accepted. The
 * widgets hold all the state: the accessors read and write them directly, and the one-time
 * password box decides whether a user name is shown and required. Changing that box clears the
 * user name, so callers set the box first and the name afterwards. The destructor saves the state
 * of the box and zeroes the password; the constructor does not read the saved state back.
 */
#include "client/ui/authorization_dialog.h"

#include "base/logging.h"
#include "client/ui/client_settings.h"
#include "ui_authorization_dialog.h"

#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace client {

AuthorizationDialog::AuthorizationDialog(QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::AuthorizationDialog>())
{
    LOG(INFO) << "Ctor";
    ui->setupUi(this);

    // The "folder" icon serves as a probe: if the current theme lacks it, Adwaita is selected
    // before the reveal icon is looked up.
    if (!QIcon::hasThemeIcon(QStringLiteral("folder")))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    ui->button_show_password->setIcon(QIcon::fromTheme(QStringLiteral("view-reveal-symbolic")));
    // The signal reports changes only, so the hidden state is set up by a direct call.
    onShowPasswordButtonToggled(false);

    connect(ui->button_show_password, &QPushButton::toggled,
            this, &AuthorizationDialog::onShowPasswordButtonToggled);
    connect(ui->buttonbox, &QDialogButtonBox::clicked,
            this, &AuthorizationDialog::onButtonBoxClicked);
    connect(ui->checkbox_one_time_password, &QCheckBox::toggled,
            this, &AuthorizationDialog::onOneTimePasswordToggled);

    // Runs once control is back in the event loop, when the layout can take the current widgets
    // into account. With |this| as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, &AuthorizationDialog::fitHeight);
}

AuthorizationDialog::~AuthorizationDialog()
{
    LOG(INFO) << "Dtor";
    // Runs however the dialog ended, so the box is remembered after Cancel as well.
    ClientSettings().setOneTimePasswordChecked(ui->checkbox_one_time_password->isChecked());

    // The copy shares the field's buffer, and wipe() zeroes it in place. This must precede
    // clear(), which would let go of the characters without overwriting them.
    QString password = ui->edit_password->text();
    wipe(&password);
    ui->edit_password->clear();
}

QString AuthorizationDialog::userName() const
{
    return ui->edit_username->text();
}

void AuthorizationDialog::setUserName(const QString& user_name)
{
    ui->edit_username->setText(user_name);
}

QString AuthorizationDialog::password() const
{
    return ui->edit_password->text();
}

void AuthorizationDialog::setPassword(const QString& password)
{
    ui->edit_password->setText(password);
}

void AuthorizationDialog::setOneTimePassword(bool enable)
{
    ui->checkbox_one_time_password->setChecked(enable);
}

QCheckBox* AuthorizationDialog::oneTimePasswordCheckBox() const
{
    return ui->checkbox_one_time_password;
}

QLineEdit* AuthorizationDialog::userNameEdit() const
{
    return ui->edit_username;
}

QLineEdit* AuthorizationDialog::passwordEdit() const
{
    return ui->edit_password;
}

// static
void AuthorizationDialog::wipe(QString* text)
{
    if (!text || text->isEmpty())
        return;

    // Texts of the program's own (literals) live in read-only memory and hold nothing typed.
    if (text->data_ptr()->ref.isStatic())
    {
        text->clear();
        return;
    }

    // Writing through the shared buffer reaches the line edit's own copy as well; detaching
    // first would only wipe a fresh copy.
    QChar* data = const_cast<QChar*>(text->constData());
    std::fill(data, data + text->size(), QChar(0));
    text->clear();
}

void AuthorizationDialog::onShowPasswordButtonToggled(bool checked)
{
    if (checked)
    {
        ui->edit_password->setEchoMode(QLineEdit::Normal);
        ui->edit_password->setInputMethodHints(Qt::ImhNone);
    }
    else
    {
        ui->edit_password->setEchoMode(QLineEdit::Password);
        ui->edit_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                               Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    }

    ui->edit_password->setFocus();
}

void AuthorizationDialog::onOneTimePasswordToggled(bool checked)
{
    // The name is cleared in both directions: one typed before the box was checked does not return
    // when it is unchecked. Setting the box to the state it already has emits no signal and clears
    // nothing.
    ui->label_username->setVisible(!checked);
    ui->edit_username->setVisible(!checked);
    ui->edit_username->clear();

    QTimer::singleShot(0, this, &AuthorizationDialog::fitHeight);
}

void AuthorizationDialog::onButtonBoxClicked(QAbstractButton* button)
{
    if (ui->buttonbox->standardButton(button) == QDialogButtonBox::Ok)
    {
        if (!ui->checkbox_one_time_password->isChecked() && ui->edit_username->text().isEmpty())
        {
            QMessageBox::warning(this, tr("Warning"), tr("Username cannot be empty."),
                                 QMessageBox::Ok);
            // Returning here skips close(), so the dialog stays open with its fields intact.
            return;
        }

        if (ui->edit_password->text().isEmpty())
        {
            QMessageBox::warning(this, tr("Warning"), tr("Password cannot be empty."),
                                 QMessageBox::Ok);
            return;
        }

        accept();
    }
    else
    {
        reject();
    }

    // accept() or reject() has already hidden the dialog, and QDialog rejects on close only while
    // visible, so the result set above is kept.
    close();
}

void AuthorizationDialog::showEvent(QShowEvent* event)
{
    // Focus goes to the first field still to be filled in; with a preset name or a one-time
    // password that is the password.
    if (ui->edit_username->text().isEmpty() && !ui->checkbox_one_time_password->isChecked())
        ui->edit_username->setFocus(Qt::OtherFocusReason);
    else
        ui->edit_password->setFocus(Qt::OtherFocusReason);

    QDialog::showEvent(event);
}

void AuthorizationDialog::fitHeight()
{
    // Fixes only the height, to what the visible rows need; the width stays adjustable.
    setFixedHeight(sizeHint().height());
}

} // namespace client
