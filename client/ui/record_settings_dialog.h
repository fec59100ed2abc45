#ifndef CLIENT_UI_RECORD_SETTINGS_DIALOG_H
#define CLIENT_UI_RECORD_SETTINGS_DIALOG_H

#include <QDialog>

#include <memory>

class QAbstractButton;

namespace Ui {
class RecordSettingsDialog;
} // namespace Ui

namespace client {

// Edits whether desktop sessions are recorded from their first frame and where to.
class RecordSettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit RecordSettingsDialog(QWidget* parent);
    ~RecordSettingsDialog() final;

public slots:
    void onButtonBoxClicked(QAbstractButton* button);

private:
    void onSelectDirectory();

    std::unique_ptr<Ui::RecordSettingsDialog> ui;
};

} // namespace client

#endif // CLIENT_UI_RECORD_SETTINGS_DIALOG_H
