/*
 * Fills the form from ClientSettings when the dialog is built and writes it back only when Ok is
 * clicked. The folder picker changes just the edit field, so a picked path is stored only by that
 * same Ok.
 */
#include "client/ui/record_settings_dialog.h"

#include "client/ui/client_settings.h"
#include "ui_record_settings_dialog.h"

#include <QFileDialog>
#include <QPushButton>
#include <QTimer>

namespace client {

RecordSettingsDialog::RecordSettingsDialog(QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::RecordSettingsDialog>())
{
    ui->setupUi(this);

    ClientSettings settings;
    ui->checkbox_autostart->setChecked(settings.recordSessions());
    ui->edit_dir->setText(settings.recordingPath());

    connect(ui->buttonbox, &QDialogButtonBox::clicked, this, &RecordSettingsDialog::onButtonBoxClicked);
    connect(ui->button_select_dir, &QPushButton::clicked, this, &RecordSettingsDialog::onSelectDirectory);

    // The zero timer runs once control is back in the event loop, after construction, and fixes
    // the height to the form's size hint. Passing this as context drops the call if the dialog is
    // destroyed first.
    QTimer::singleShot(0, this, [this]()
    {
        setFixedHeight(sizeHint().height());
        adjustSize();
    });
}

RecordSettingsDialog::~RecordSettingsDialog() = default;

void RecordSettingsDialog::onButtonBoxClicked(QAbstractButton* button)
{
    if (ui->buttonbox->standardButton(button) == QDialogButtonBox::Ok)
    {
        ClientSettings settings;
        settings.setRecordSessions(ui->checkbox_autostart->isChecked());
        settings.setRecordingPath(ui->edit_dir->text());
        accept();
    }
    else
    {
        reject();
    }

    close();
}

void RecordSettingsDialog::onSelectDirectory()
{
    const QString path = QFileDialog::getExistingDirectory(
        this, tr("Choose path"), ui->edit_dir->text(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // Cancelling the picker returns an empty path, and the folder already entered is kept.
    if (!path.isEmpty())
        ui->edit_dir->setText(path);
}

} // namespace client
