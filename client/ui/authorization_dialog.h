#ifndef CLIENT_UI_AUTHORIZATION_DIALOG_H
#define CLIENT_UI_AUTHORIZATION_DIALOG_H

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace client {

// Asks for the user name and password of a connection; with the one-time password box checked
// only for the password.
class AuthorizationDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit AuthorizationDialog(QWidget* parent = nullptr);
    ~AuthorizationDialog() final;

    QString userName() const;
    void setUserName(const QString& user_name);
    QString password() const;
    void setPassword(const QString& password);

    QCheckBox* oneTimePasswordCheckBox() const { return checkbox_one_time_password; }
    QLineEdit* userNameEdit() const { return edit_username; }
    QLineEdit* passwordEdit() const { return edit_password; }

public slots:
    void onOneTimePasswordToggled(bool checked);

protected:
    void accept() final;

private:
    QLabel* label_username;
    QLineEdit* edit_username;
    QLineEdit* edit_password;
    QCheckBox* checkbox_one_time_password;
    QDialogButtonBox* buttonbox;
};

} // namespace client

#endif // CLIENT_UI_AUTHORIZATION_DIALOG_H
