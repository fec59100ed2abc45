#ifndef CLIENT_UI_CLIENT_SETTINGS_DIALOG_H
#define CLIENT_UI_CLIENT_SETTINGS_DIALOG_H

#include <QDialog>

#include <memory>

class QAbstractButton;
class QLineEdit;

namespace Ui {
class ClientSettingsDialog;
} // namespace Ui

namespace client {

// The client's router settings: whether a router is used, its address and the router user.
// Read from and written to the router configuration store; Ok checks every field first.
class ClientSettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit ClientSettingsDialog(QWidget* parent = nullptr);
    ~ClientSettingsDialog() final;

private slots:
    void onButtonBoxClicked(QAbstractButton* button);

private:
    void setRouterFieldsEnabled(bool enable);
    void showError(QLineEdit* field, const QString& message);

    std::unique_ptr<Ui::ClientSettingsDialog> ui;

    Q_DISABLE_COPY(ClientSettingsDialog)
};

} // namespace client

#endif // CLIENT_UI_CLIENT_SETTINGS_DIALOG_H
