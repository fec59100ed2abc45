/*
 * Runs one login at a time through ApiConsole and switches a stacked widget between the login
 * form, page 0, and the account view, page 1. A login starts from the constructor with stored
 * credentials or from the button with typed ones; both go through startLogin(), and the reply
 * arrives in onLoginFinished(). The credentials wait in members until then and are stored if the
 * reply carries no error.
 */
#include "client/ui/client_user_login_dialog.h"

#include "client/ui/api_console.h"
#include "client/ui/client_settings.h"
#include "ui_client_user_login_dialog.h"

#include <QMessageBox>
#include <QTimer>

namespace client {

ClientUserLoginDialog::ClientUserLoginDialog(QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::ClientUserLoginDialog>()),
      console_(std::make_unique<ApiConsole>())
{
    ui->setupUi(this);

    connect(ui->button_login, &QPushButton::clicked,
            this, &ClientUserLoginDialog::onLoginButtonPressed);
    connect(ui->button_logout, &QPushButton::clicked,
            this, &ClientUserLoginDialog::onLogoutButtonPressed);
    // Connected before the automatic login below, so its reply finds the slot in place.
    connect(console_.get(), &ApiConsole::replyfinished,
            this, &ClientUserLoginDialog::onLoginFinished);

    ClientSettings settings;
    const QString user = settings.username();
    const QString password = settings.passwd();
    if (!user.isEmpty() && !password.isEmpty())
        startLogin(user, password);

    // An automatic login is still under way at this point, so the form shows until it succeeds.
    ui->stackedWidget->setCurrentIndex(0);

    QTimer::singleShot(0, this, &ClientUserLoginDialog::adjustSize);
}

ClientUserLoginDialog::~ClientUserLoginDialog() = default;

void ClientUserLoginDialog::onButtonBoxClicked(QAbstractButton* /* button */)
{
    // The form has no button box.
}

void ClientUserLoginDialog::onLoginButtonPressed()
{
    const QString user = ui->edit_username->text();
    const QString password = ui->edit_password->text();
    if (user.isEmpty() || password.isEmpty())
    {
        showWarning(tr("The user name or password must not be empty."));
        return;
    }

    startLogin(user, password);
}

// Works on the stored credentials alone and sends no request. With both empty, the next opening
// starts no login.
void ClientUserLoginDialog::onLogoutButtonPressed()
{
    ClientSettings settings;
    settings.setUsername(QString());
    settings.setPasswd(QString());
    ui->stackedWidget->setCurrentIndex(0);
}

void ClientUserLoginDialog::onLoginFinished(const QString& errorString, const QJsonObject& result)
{
    // Both outcomes need the button back, so it is restored before the error is looked at.
    ui->button_login->setText(tr("Login"));
    ui->button_login->setEnabled(true);

    const QString user = login_user_;
    const QString password = login_password_;
    // Emptied on failure too, and before the warning runs its own event loop.
    login_password_.clear();

    if (!errorString.isEmpty())
    {
        showWarning(errorString);
        return;
    }

    ClientSettings settings;
    settings.setUsername(user);
    settings.setPasswd(password);

    // The name comes from the reply and may differ from the login, as "Anna A." does for "anna".
    ui->label_username_view->setText(result.value(QLatin1String("username")).toString());
    ui->stackedWidget->setCurrentIndex(1);
}

void ClientUserLoginDialog::startLogin(const QString& user, const QString& password)
{
    login_user_ = user;
    login_password_ = password;
    ui->button_login->setText(tr("Logging in..."));
    // While the button is disabled a second click cannot replace the credentials that the pending
    // reply will store.
    ui->button_login->setEnabled(false);
    console_->startUserLogin(user, password, QString());
}

void ClientUserLoginDialog::showWarning(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, tr("Warning"), text, QMessageBox::Ok, this,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.exec();
}

} // namespace client
