#ifndef COMMON_UI_UPDATE_DIALOG_H
#define COMMON_UI_UPDATE_DIALOG_H

#include "common/ui/update_info.h"

#include <QDialog>
#include <QPointer>

#include <memory>

namespace Ui {
class UpdateDialog;
} // namespace Ui

namespace common {

class UpdateChecker;

// Shows the own and the newest version of a package and installs the update on request: the
// installer is downloaded and started only when it matches the SHA-256 of the update reply;
// a reply without one sends the user to the download page in the browser instead.
class UpdateDialog final : public QDialog
{
    Q_OBJECT

public:
    // Checks the server (see UpdateChecker for the address) at once.
    UpdateDialog(const QString& update_server, const QString& package_name,
                 QWidget* parent = nullptr);
    // Shows an update already found; only https downloads are accepted then.
    UpdateDialog(const UpdateInfo& update_info, QWidget* parent = nullptr);
    ~UpdateDialog() final;

protected:
    void keyPressEvent(QKeyEvent* event) final;
    void closeEvent(QCloseEvent* event) final;

private slots:
    void onUpdateChecked(const QByteArray& result);
    void onUpdateNow();

private:
    void initialize();
    void showUpdate();

    std::unique_ptr<Ui::UpdateDialog> ui;
    UpdateInfo update_info_;
    QPointer<UpdateChecker> checker_;
    QString update_server_;
    bool may_close_ = true;

    Q_DISABLE_COPY(UpdateDialog)
};

} // namespace common

#endif // COMMON_UI_UPDATE_DIALOG_H
