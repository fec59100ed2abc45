#ifndef CLIENT_UI_CLIENT_USER_LOGIN_DIALOG_H
#define CLIENT_UI_CLIENT_USER_LOGIN_DIALOG_H

#include <QDialog>
#include <QJsonObject>

#include <memory>

class QAbstractButton;

namespace Ui {
class ClientUserLoginDialog;
} // namespace Ui

namespace client {

class ApiConsole;

// Logs the user in to the web account or out of it. Stored credentials log in at once when the
// dialog opens; a successful login stores the credentials it used.
class ClientUserLoginDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit ClientUserLoginDialog(QWidget* parent = nullptr);
    ~ClientUserLoginDialog() final;

private slots:
    void onButtonBoxClicked(QAbstractButton* button);
    void onLoginButtonPressed();
    void onLogoutButtonPressed();
    void onLoginFinished(const QString& errorString, const QJsonObject& result);

private:
    void startLogin(const QString& user, const QString& password);
    void showWarning(const QString& text);

    std::unique_ptr<Ui::ClientUserLoginDialog> ui;
    // Dropped with the dialog, and any unfinished login with it.
    std::unique_ptr<ApiConsole> console_;
    // The credentials of the login in progress; stored when it succeeds.
    QString login_user_;
    QString login_password_;

    Q_DISABLE_COPY(ClientUserLoginDialog)
};

} // namespace client

#endif // CLIENT_UI_CLIENT_USER_LOGIN_DIALOG_H
