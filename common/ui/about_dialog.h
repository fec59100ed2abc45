#ifndef COMMON_UI_ABOUT_DIALOG_H
#define COMMON_UI_ABOUT_DIALOG_H

#include <QDialog>

#include <memory>

namespace Ui {
class AboutDialog;
} // namespace Ui

namespace common {

// The application's name, version and maker; shown modally.
class AboutDialog final : public QDialog
{
    Q_OBJECT

public:
    AboutDialog(const QString& application_name, QWidget* parent = nullptr);
    ~AboutDialog() final;

private:
    std::unique_ptr<Ui::AboutDialog> ui;

    Q_DISABLE_COPY(AboutDialog)
};

} // namespace common

#endif // COMMON_UI_ABOUT_DIALOG_H
