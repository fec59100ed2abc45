#ifndef HOST_UI_CONFIG_DIALOG_H
#define HOST_UI_CONFIG_DIALOG_H

#include <QDialog>

#include <memory>

class QAbstractButton;
class QTreeWidgetItem;

namespace Ui {
class ConfigDialog;
} // namespace Ui

namespace host {

// The host settings dialog: edits the host settings file and controls the host service.
// Ordinary settings are written by Apply or Ok only, all or nothing; the settings password,
// imports and service actions take effect at once.
class ConfigDialog final : public QDialog
{
    Q_OBJECT

public:
    enum ServiceState
    {
        NOT_INSTALLED = 0,
        INSTALLED = 1,
        NOT_STARTED = 2,
        STARTED = 3
    };

    static const char16_t kServiceName[];
    static const char16_t kServiceDisplayName[];
    static const char kServiceFileName[];

    explicit ConfigDialog(QWidget* parent = nullptr);
    ~ConfigDialog() final;

    ServiceState serviceState() const { return service_state_; }

    static bool isServiceStarted();

private slots:
    void onOneTimeStateChanged(int state);
    void onConnConfirmStateChanged(int state);
    void onUserContextMenu(const QPoint& point);
    void onCurrentUserChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onAddUser();
    void onModifyUser();
    void onDeleteUser();
    void onServiceInstallRemove();
    void onServiceStartStop();
    void onPassProtectClicked();
    void onChangePassClicked();
    void onImport();
    void onExport();
    void onConfigChanged();
    void onButtonBoxClicked(QAbstractButton* button);

private:
    void reloadAll();
    void reloadServiceStatus();
    bool saveAll();
    void setPassword(bool change_mode);

    bool installService();

    std::unique_ptr<Ui::ConfigDialog> ui;
    ServiceState service_state_ = NOT_INSTALLED;

    Q_DISABLE_COPY(ConfigDialog)
};

} // namespace host

#endif // HOST_UI_CONFIG_DIALOG_H
