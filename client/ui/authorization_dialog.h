#ifndef CLIENT_UI_AUTHORIZATION_DIALOG_H
#define CLIENT_UI_AUTHORIZATION_DIALOG_H

#include <QDialog>

#include <memory>

class QAbstractButton;
class QCheckBox;
class QLineEdit;

namespace Ui {
class AuthorizationDialog;
} // namespace Ui

namespace client {

// Asks for the user name and password of a connection; with the one-time password box checked
// only for the password. The password typed here is wiped from the dialog when it goes away.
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
    void setOneTimePassword(bool enable);

    QCheckBox* oneTimePasswordCheckBox() const;
    QLineEdit* userNameEdit() const;
    QLineEdit* passwordEdit() const;

    // Overwrites the characters of |text| (and of every copy sharing them) with zeros.
    static void wipe(QString* text);

public slots:
    void onShowPasswordButtonToggled(bool checked);
    void onOneTimePasswordToggled(bool checked);
    void onButtonBoxClicked(QAbstractButton* button);

protected:
    void showEvent(QShowEvent* event) final;

private:
    void fitHeight();

    std::unique_ptr<Ui::AuthorizationDialog> ui;
};

} // namespace client

#endif // CLIENT_UI_AUTHORIZATION_DIALOG_H
