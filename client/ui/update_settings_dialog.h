#ifndef CLIENT_UI_UPDATE_SETTINGS_DIALOG_H
#define CLIENT_UI_UPDATE_SETTINGS_DIALOG_H

#include <QDialog>

#include <memory>

namespace Ui {
class UpdateSettingsDialog;
} // namespace Ui

namespace client {

// Whether the program looks for updates at start, and which update server it asks. Both client
// settings are written by OK only.
class UpdateSettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit UpdateSettingsDialog(QWidget* parent = nullptr);
    ~UpdateSettingsDialog() final;

private:
    std::unique_ptr<Ui::UpdateSettingsDialog> ui;

    Q_DISABLE_COPY(UpdateSettingsDialog)
};

} // namespace client

#endif // CLIENT_UI_UPDATE_SETTINGS_DIALOG_H
