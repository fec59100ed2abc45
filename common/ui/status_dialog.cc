/*
 * Keeps a running log in a text box, adding each message below the earlier ones with the local
 * time in front, as in "14:05:09 Authentication passed". Closing the dialog does not clear the
 * lines.
 */
#include "common/ui/status_dialog.h"

#include "ui_status_dialog.h"

#include <QAbstractButton>
#include <QTime>

namespace common {

StatusDialog::StatusDialog(QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::StatusDialog>())
{
    ui->setupUi(this);

    connect(ui->buttonbox, &QDialogButtonBox::clicked, this, [this](QAbstractButton* button)
    {
        if (ui->buttonbox->standardButton(button) == QDialogButtonBox::Close)
            close();
    });
}

StatusDialog::~StatusDialog() = default;

void StatusDialog::addMessage(const QString& message)
{
    // Appended as plain text, so markup in a message is shown literally. A message with a line
    // break fills several lines, and only the first carries the time.
    ui->edit_status->appendPlainText(
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + message);
}

} // namespace common
