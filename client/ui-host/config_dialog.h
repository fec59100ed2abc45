#ifndef CLIENT_UI_HOST_CONFIG_DIALOG_H
#define CLIENT_UI_HOST_CONFIG_DIALOG_H

#include <QDialog>

#include <memory>

class QTreeWidgetItem;

namespace client {

namespace Ui {
class ConfigDialog;
} // namespace Ui

// The main program's editor of this computer's host settings: port, settings password,
// one-time password, connection confirmation and user accounts. Used embedded in the main
// window's settings page and as a modal dialog. Edits are written by Save only; keys without a
// control here keep the values the file holds. While the settings are password-protected the
// page stays locked until the password is given; shown as a window of its own, it asks for the
// password at once and closes when the user cancels.
//
// Named apart from the host user interface's own settings dialog (host::ConfigDialog), which is
// linked into the same program.
class ConfigDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit ConfigDialog(QWidget* parent = nullptr);
    ~ConfigDialog() final;

    // The service whose port the page edits; restarted after a port change when the user agrees.
    static const char16_t kServiceName[];

    bool isLocked() const { return locked_; }
    // Asks for the settings password; the page opens when it is right.
    void unlock();

protected:
    void showEvent(QShowEvent* event) final;

private slots:
    void onOneTimeStateChanged(int state);
    void onConnConfirmStateChanged(int state);
    void onUserContextMenu(const QPoint& point);
    void onCurrentUserChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onAddUser();
    void onModifyUser();
    void onDeleteUser();
    void onPassProtectClicked();
    void onChangePassClicked();
    void onConfigChanged();
    void onButtonSave();

private:
    void reloadAll();
    void setLocked(bool locked);

    std::unique_ptr<Ui::ConfigDialog> ui;
    // Set once the user has shown to know the settings password (or set it) in this page.
    bool password_known_ = false;
    bool locked_ = false;
    bool password_asked_ = false;

    Q_DISABLE_COPY(ConfigDialog)
};

} // namespace client

#endif // CLIENT_UI_HOST_CONFIG_DIALOG_H
