#ifndef HOST_UI_CHANGE_PASSWORD_DIALOG_H
#define HOST_UI_CHANGE_PASSWORD_DIALOG_H

#include <QDialog>

#include <memory>

class QAbstractButton;

namespace Ui {
class ChangePasswordDialog;
} // namespace Ui

namespace host {

// Takes a new settings password twice; in the change mode it first checks the old one. It
// writes nothing: the caller stores the hash of newPassword() after acceptance.
class ChangePasswordDialog final : public QDialog
{
    Q_OBJECT

public:
    enum class Mode { NEW_PASSWORD = 0, CHANGE_PASSWORD = 1 };

    ChangePasswordDialog(Mode mode, QWidget* parent = nullptr);
    ~ChangePasswordDialog() final;

    QString newPassword() const;

private slots:
    void onButtonBoxClicked(QAbstractButton* button);

private:
    std::unique_ptr<Ui::ChangePasswordDialog> ui;
    const Mode mode_;

    Q_DISABLE_COPY(ChangePasswordDialog)
};

} // namespace host

#endif // HOST_UI_CHANGE_PASSWORD_DIALOG_H
