#include "client/ui/authorization_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

namespace client {

AuthorizationDialog::AuthorizationDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AuthorizationDialog"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("Authorization"));

    label_username = new QLabel(tr("User Name"), this);
    label_username->setObjectName(QStringLiteral("label_username"));
    edit_username = new QLineEdit(this);
    edit_username->setObjectName(QStringLiteral("edit_username"));

    QLabel* label_password = new QLabel(tr("Password"), this);
    label_password->setObjectName(QStringLiteral("label_password"));
    edit_password = new QLineEdit(this);
    edit_password->setObjectName(QStringLiteral("edit_password"));
    edit_password->setEchoMode(QLineEdit::Password);

    QAction* show_password = edit_password->addAction(QIcon::fromTheme(QStringLiteral("view-reveal")),
                                                      QLineEdit::TrailingPosition);
    show_password->setCheckable(true);
    show_password->setToolTip(tr("Show password"));
    connect(show_password, &QAction::toggled, this, [this](bool checked)
    {
        edit_password->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
    });

    checkbox_one_time_password = new QCheckBox(tr("One-time password connection"), this);
    checkbox_one_time_password->setObjectName(QStringLiteral("checkbox_one_time_password"));
    checkbox_one_time_password->setChecked(false);
    checkbox_one_time_password->setVisible(false);
    connect(checkbox_one_time_password, &QCheckBox::toggled,
            this, &AuthorizationDialog::onOneTimePasswordToggled);

    buttonbox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonbox->setObjectName(QStringLiteral("buttonbox"));
    connect(buttonbox, &QDialogButtonBox::accepted, this, &AuthorizationDialog::accept);
    connect(buttonbox, &QDialogButtonBox::rejected, this, &AuthorizationDialog::reject);

    QFormLayout* form = new QFormLayout();
    form->addRow(label_username, edit_username);
    form->addRow(label_password, edit_password);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(checkbox_one_time_password);
    layout->addWidget(buttonbox);
}

AuthorizationDialog::~AuthorizationDialog() = default;

QString AuthorizationDialog::userName() const
{
    return edit_username->text();
}

void AuthorizationDialog::setUserName(const QString& user_name)
{
    edit_username->setText(user_name);
}

QString AuthorizationDialog::password() const
{
    return edit_password->text();
}

void AuthorizationDialog::setPassword(const QString& password)
{
    edit_password->setText(password);
}

void AuthorizationDialog::onOneTimePasswordToggled(bool checked)
{
    label_username->setVisible(!checked);
    edit_username->setVisible(!checked);
    edit_username->clear();

    QTimer::singleShot(0, this, [this]() { resize(width(), sizeHint().height()); });
}

void AuthorizationDialog::accept()
{
    if (!checkbox_one_time_password->isChecked() && edit_username->text().isEmpty())
    {
        QMessageBox::warning(this, tr("Warning"), tr("Username cannot be empty."), QMessageBox::Ok);
        return;
    }

    if (edit_password->text().isEmpty())
    {
        QMessageBox::warning(this, tr("Warning"), tr("Password cannot be empty."), QMessageBox::Ok);
        return;
    }

    QDialog::accept();
}

} // namespace client
