/*
 * Builds the dialog from its generated form, then fills in the caller's application name and the
 * compiled-in version.
 */
#include "common/ui/about_dialog.h"

#include "common/ui/current_version.h"
#include "ui_about_dialog.h"

namespace common {

AboutDialog::AboutDialog(const QString& application_name, QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::AboutDialog>())
{
    ui->setupUi(this);

    ui->label_name->setText(application_name);
    ui->label_version->setText(
        tr("Version: %1").arg(QString::fromStdString(currentVersion().toString())));

    connect(ui->push_button_close, &QPushButton::clicked, this, &AboutDialog::close);
}

// Defined here because unique_ptr needs the complete form class to delete it.
AboutDialog::~AboutDialog() = default;

} // namespace common
