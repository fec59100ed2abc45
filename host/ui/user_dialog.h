#ifndef HOST_UI_USER_DIALOG_H
#define HOST_UI_USER_DIALOG_H

#include "base/peer/user.h"
#include "host/ui/program_variant.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QAbstractButton;

namespace Ui {
class UserDialog;
} // namespace Ui

namespace host {

// Creates or edits one account. A stored password is never shown: it can only be replaced, and
// a new one becomes salt and verifier at once. The main program's build offers no system
// information sessions and asks whether to go on with a weak password rather than whether to
// enter another one.
class UserDialog final : public QDialog
{
    Q_OBJECT

public:
    UserDialog(const base::User& user, const QStringList& exist_names, QWidget* parent = nullptr,
               ProgramVariant variant = ProgramVariant::HOST);
    ~UserDialog() final;

    const base::User& user() const { return user_; }

protected:
    bool eventFilter(QObject* object, QEvent* event) final;

private slots:
    void onCheckAllButtonPressed();
    void onCheckNoneButtonPressed();
    void onButtonBoxClicked(QAbstractButton* button);

private:
    void setPasswordChanged(bool changed);
    bool checkAndSave();

    std::unique_ptr<Ui::UserDialog> ui;
    QStringList exist_names_;
    base::User user_;
    bool password_changed_ = true;
    const ProgramVariant variant_;

    Q_DISABLE_COPY(UserDialog)
};

} // namespace host

#endif // HOST_UI_USER_DIALOG_H
