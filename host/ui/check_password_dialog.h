#ifndef HOST_UI_CHECK_PASSWORD_DIALOG_H
#define HOST_UI_CHECK_PASSWORD_DIALOG_H

#include <QDialog>

#include <memory>

class QAbstractButton;

namespace Ui {
class CheckPasswordDialog;
} // namespace Ui

namespace host {

// Asks for the settings password; accepted only when it matches the stored hash.
class CheckPasswordDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit CheckPasswordDialog(QWidget* parent = nullptr);
    ~CheckPasswordDialog() final;

private slots:
    void onButtonBoxClicked(QAbstractButton* button);

private:
    std::unique_ptr<Ui::CheckPasswordDialog> ui;

    Q_DISABLE_COPY(CheckPasswordDialog)
};

} // namespace host

#endif // HOST_UI_CHECK_PASSWORD_DIALOG_H
