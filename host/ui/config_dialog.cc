/*
 * Edits the host settings, the user list and the state of the host service in one dialog.
 * reloadAll() fills the widgets from HostSettings, edits enable the Apply button through
 * onConfigChanged(), and saveAll() checks the widgets and writes them back. The enabled state of
 * Apply doubles as the flag for unsaved changes, so code that fills widgets must disable it
 * afterwards. Service buttons act on service_state_, which reloadServiceStatus() refreshes after
 * each install, remove, start or stop request. Password changes and imports bypass Apply and, when
 * they succeed, are followed by a reload, which replaces unsaved edits.
 */
#include "host/ui/config_dialog.h"

#include "base/files/base_paths.h"
#include "base/logging.h"
#include "base/net/address.h"
#include "base/peer/user_list.h"
#include "base/win/service_controller.h"
#include "common/ui/update_dialog.h"
#include "host/ui/change_password_dialog.h"
#include "host/ui/check_password_dialog.h"
#include "host/host_settings.h"
#include "host/ui/host_service_control.h"
#include "host/ui/settings_page_util.h"
#include "host/ui/settings_util.h"
#include "host/ui/user_list_editor.h"
#include "ui_config_dialog.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

namespace host {

namespace {

constexpr uint16_t kDefaultRouterPort = 8060;
// Counted in bytes after decoding, so the field must hold 64 hex digits.
constexpr size_t kRouterPublicKeySize = 32;
// Zero-based, so this is the fifth tab; reordering the tabs in the form needs a change here.
constexpr int kAdvancedTabIndex = 4;

// The shared settings-page steps under short names.
constexpr auto showWarning = &SettingsPageUtil::showWarning;
constexpr auto askQuestion = &SettingsPageUtil::askQuestion;
constexpr auto canReplaceFile = &SettingsPageUtil::canReplaceFile;
constexpr auto selectItemByData = &SettingsPageUtil::selectItemByData;
constexpr auto currentData = &SettingsPageUtil::currentData;

// Shared by saveAll() and onImport(). A free function has no tr() of its own, so the text is
// looked up in the ConfigDialog context.
QString restartQuestion()
{
    return ConfigDialog::tr("Service configuration changed. For the changes to take effect, you "
                            "must restart the service. Restart the service now?");
}

} // namespace

const char16_t ConfigDialog::kServiceName[] = u"ravlin-host-service";
const char16_t ConfigDialog::kServiceDisplayName[] = u"Ravlin Host Service";
const char ConfigDialog::kServiceFileName[] = "ravlin_host_service";

// Connects the signals first, then fills the combo boxes, then loads the settings. Adding the
// first item to an empty combo box changes its index and so enables Apply; reloadAll() must come
// after the items, both to find the entries to select and to clear that state.
ConfigDialog::ConfigDialog(QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::ConfigDialog>())
{
    LOG(INFO) << "Ctor";
    ui->setupUi(this);

    for (QSpinBox* spin_box : { ui->spinbox_port, ui->spinbox_onetime_pass_char_count })
    {
        connect(spin_box, QOverload<int>::of(&QSpinBox::valueChanged),
                this, &ConfigDialog::onConfigChanged);
    }
    // textEdited reports typing but not setText(), so loading a value does not mark the dialog as
    // changed here. QPlainTextEdit has no such signal; its textChanged also fires for
    // setPlainText().
    connect(ui->edit_router_address, &QLineEdit::textEdited, this, &ConfigDialog::onConfigChanged);
    connect(ui->edit_router_public_key, &QPlainTextEdit::textChanged,
            this, &ConfigDialog::onConfigChanged);
    connect(ui->edit_update_server, &QLineEdit::textEdited, this, &ConfigDialog::onConfigChanged);

    for (QComboBox* combo_box : { ui->combobox_onetime_pass_change, ui->combobox_onetime_pass_chars,
                                  ui->combobox_conn_confirm_auto, ui->combobox_no_user_action,
                                  ui->combo_video_capturer })
    {
        connect(combo_box, QOverload<int>::of(&QComboBox::currentIndexChanged),
                this, &ConfigDialog::onConfigChanged);
    }
    connect(ui->checkbox_disable_shutdown, &QCheckBox::toggled,
            this, &ConfigDialog::onConfigChanged);

    connect(ui->checkbox_onetime_password, &QCheckBox::stateChanged,
            this, &ConfigDialog::onOneTimeStateChanged);
    connect(ui->checkbox_conn_confirm_require, &QCheckBox::stateChanged,
            this, &ConfigDialog::onConnConfirmStateChanged);

    connect(ui->checkbox_enable_router, &QCheckBox::toggled, this, [this](bool checked) {
        onConfigChanged();
        ui->label_router_address->setEnabled(checked);
        ui->edit_router_address->setEnabled(checked);
        ui->label_router_public_key->setEnabled(checked);
        ui->edit_router_public_key->setEnabled(checked);
    });

    connect(ui->checkbox_use_custom_server, &QCheckBox::toggled, this, [this](bool checked) {
        onConfigChanged();
        ui->edit_update_server->setEnabled(checked);
        // Turning the custom server off puts the default address back into the field, so
        // saveAll(), which stores the field's text and not the check box, writes the default.
        if (!checked)
        {
            ui->edit_update_server->setText(
                QString::fromStdU16String(HostSettings::kDefaultUpdateServer));
        }
    });

    connect(ui->button_check_updates, &QPushButton::clicked, this, [this]() {
        // Uses the stored server, not the text in the field: a new address takes effect here only
        // once it has been applied.
        common::UpdateDialog(QString::fromStdU16String(HostSettings().updateServer()),
                             QStringLiteral("host"), this).exec();
    });

    connect(ui->button_service_install_remove, &QPushButton::clicked,
            this, &ConfigDialog::onServiceInstallRemove);
    connect(ui->button_service_start_stop, &QPushButton::clicked,
            this, &ConfigDialog::onServiceStartStop);
    connect(ui->button_import, &QPushButton::clicked, this, &ConfigDialog::onImport);
    connect(ui->button_export, &QPushButton::clicked, this, &ConfigDialog::onExport);
    connect(ui->button_change_password, &QPushButton::clicked,
            this, &ConfigDialog::onChangePassClicked);
    connect(ui->button_pass_protection, &QPushButton::clicked,
            this, &ConfigDialog::onPassProtectClicked);

    connect(ui->tree_users, &QTreeWidget::customContextMenuRequested,
            this, &ConfigDialog::onUserContextMenu);
    connect(ui->tree_users, &QTreeWidget::currentItemChanged,
            this, &ConfigDialog::onCurrentUserChanged);
    connect(ui->tree_users, &QTreeWidget::itemDoubleClicked, this, &ConfigDialog::onModifyUser);

    connect(ui->action_add, &QAction::triggered, this, &ConfigDialog::onAddUser);
    connect(ui->button_add, &QPushButton::clicked, this, &ConfigDialog::onAddUser);
    connect(ui->action_modify, &QAction::triggered, this, &ConfigDialog::onModifyUser);
    connect(ui->button_modify, &QPushButton::clicked, this, &ConfigDialog::onModifyUser);
    connect(ui->action_delete, &QAction::triggered, this, &ConfigDialog::onDeleteUser);
    connect(ui->button_delete, &QPushButton::clicked, this, &ConfigDialog::onDeleteUser);

    QComboBox* combo = ui->combobox_onetime_pass_change;
    SettingsPageUtil::addOneTimePasswordChangeItems(combo);

    combo = ui->combobox_onetime_pass_chars;
    // The values combine as bits: 3 for letters and 4 for digits give 3 | 4 = 7 for both.
    combo->addItem(tr("Letters and digits"), QVariant(qint64(7)));
    combo->addItem(tr("Letters"), QVariant(qint64(3)));
    combo->addItem(tr("Digits"), QVariant(qint64(4)));

    combo = ui->combobox_conn_confirm_auto;
    SettingsPageUtil::addAutoConfirmItems(combo);

    combo = ui->combobox_no_user_action;
    SettingsPageUtil::addNoUserActionItems(combo);

    // No mirror drivers exist on this system, so that capturer is never offered.
    combo = ui->combo_video_capturer;
    combo->addItem(tr("Default"), QVariant(qint64(0)));
    combo->addItem(QStringLiteral("DXGI"), QVariant(qint64(3)));
    combo->addItem(QStringLiteral("GDI"), QVariant(qint64(2)));

    // Shown only if Shift is held while the dialog is being constructed; the keys are queried
    // once. saveAll() makes no distinction for a hidden tab.
    ui->tab_bar->setTabVisible(kAdvancedTabIndex,
                               QApplication::queryKeyboardModifiers() & Qt::ShiftModifier);

    connect(ui->button_box, &QDialogButtonBox::clicked, this, &ConfigDialog::onButtonBoxClicked);

    reloadAll();

    QTimer::singleShot(0, this, &ConfigDialog::adjustSize);
}

ConfigDialog::~ConfigDialog()
{
    LOG(INFO) << "Dtor";
}

// Called by the check box and directly by reloadAll(), because setChecked() sends no signal when
// the state stays the same. Any state other than Qt::Checked disables the password options.
void ConfigDialog::onOneTimeStateChanged(int state)
{
    const bool enable = state == Qt::Checked;
    ui->label_onetime_pass_change->setEnabled(enable);
    ui->combobox_onetime_pass_change->setEnabled(enable);
    ui->label_onetime_pass_chars->setEnabled(enable);
    ui->combobox_onetime_pass_chars->setEnabled(enable);
    ui->label_onetime_pass_char_count->setEnabled(enable);
    ui->spinbox_onetime_pass_char_count->setEnabled(enable);
    onConfigChanged();
}

void ConfigDialog::onConnConfirmStateChanged(int state)
{
    const bool enable = state == Qt::Checked;
    ui->label_conn_confirm_auto->setEnabled(enable);
    ui->combobox_conn_confirm_auto->setEnabled(enable);
    ui->label_no_user_action->setEnabled(enable);
    ui->combobox_no_user_action->setEnabled(enable);
    onConfigChanged();
}

void ConfigDialog::onUserContextMenu(const QPoint& point)
{
    UserListEditor::showContextMenu(ui->tree_users, point, ui->action_add, ui->action_modify,
                                    ui->action_delete);
}

// The arguments are unused: every change of the current item enables the buttons and actions.
// reloadAll() turns them off again after filling the tree.
void ConfigDialog::onCurrentUserChanged(QTreeWidgetItem* /* current */,
                                        QTreeWidgetItem* /* previous */)
{
    ui->button_modify->setEnabled(true);
    ui->button_delete->setEnabled(true);
    ui->action_modify->setEnabled(true);
    ui->action_delete->setEnabled(true);
}

void ConfigDialog::onAddUser()
{
    if (UserListEditor::addUser(ui->tree_users, this, ProgramVariant::HOST))
        onConfigChanged();
}

void ConfigDialog::onModifyUser()
{
    if (UserListEditor::modifyCurrentUser(ui->tree_users, this, ProgramVariant::HOST))
        onConfigChanged();
}

void ConfigDialog::onDeleteUser()
{
    if (UserListEditor::deleteCurrentUser(ui->tree_users, this))
        onConfigChanged();

    // Placed after the deletion because removing an item can change the current one, and
    // onCurrentUserChanged() would enable the buttons again.
    if (ui->tree_users->topLevelItemCount() == 0)
    {
        ui->button_modify->setEnabled(false);
        ui->button_delete->setEnabled(false);
    }
}

// Removes or installs the password, depending on whether one is stored now. Removal needs the
// current password from CheckPasswordDialog; with none stored, setPassword() asks for a new one.
void ConfigDialog::onPassProtectClicked()
{
    if (HostSettings().passwordProtection())
    {
        CheckPasswordDialog dialog(this);
        if (dialog.exec() == QDialog::Accepted)
        {
            // Lives in this block so that it is written and gone before the queued reloadAll()
            // reads the settings.
            HostSettings settings;
            SettingsPageUtil::clearPassword(&settings);
        }
        QTimer::singleShot(0, this, &ConfigDialog::reloadAll);
        return;
    }

    setPassword(false);
}

void ConfigDialog::onChangePassClicked()
{
    setPassword(true);
}

// Stores the accepted password at once, without waiting for Apply. If it can not be set, a warning
// is shown and the reload is skipped, so the widgets keep their contents; a cancelled dialog still
// leads to a reload.
void ConfigDialog::setPassword(bool change_mode)
{
    ChangePasswordDialog dialog(change_mode ? ChangePasswordDialog::Mode::CHANGE_PASSWORD
                                            : ChangePasswordDialog::Mode::NEW_PASSWORD,
                                this);
    if (dialog.exec() == QDialog::Accepted)
    {
        HostSettings settings;
        if (!SettingsPageUtil::setPassword(&settings, dialog.newPassword()))
        {
            showWarning(this, tr("An error occurred while processing the password."));
            return;
        }
    }

    QTimer::singleShot(0, this, &ConfigDialog::reloadAll);
}

// An empty path means the file dialog was cancelled. After a successful import the restart
// question comes whenever the service runs, since nothing here compares old and new values. The
// reload then shows the stored settings in place of unsaved edits.
void ConfigDialog::onImport()
{
    const QString file_path = QFileDialog::getOpenFileName(
        this, tr("Import"), QString(), tr("JSON-files (*.json)"));
    if (file_path.isEmpty())
        return;

    if (SettingsUtil::importFromFile(file_path.toStdString(), false, this))
    {
        if (isServiceStarted() && askQuestion(this, restartQuestion()))
            HostServiceControl::restart(kServiceName, this);
        reloadAll();
    }
}

void ConfigDialog::onExport()
{
    const QString file_path = QFileDialog::getSaveFileName(
        this, tr("Export"), QString(), tr("JSON-files (*.json)"));
    if (file_path.isEmpty())
        return;

    SettingsUtil::exportToFile(file_path.toStdString(), false, this);
}

void ConfigDialog::onConfigChanged()
{
    ui->button_box->button(QDialogButtonBox::Apply)->setEnabled(true);
}

// OK with Apply disabled closes without writing anything. When saveAll() returns false the dialog
// stays open for correction. Cancel does not undo what an earlier Apply has saved.
void ConfigDialog::onButtonBoxClicked(QAbstractButton* button)
{
    const QDialogButtonBox::StandardButton which = ui->button_box->standardButton(button);
    QPushButton* apply_button = ui->button_box->button(QDialogButtonBox::Apply);

    if (apply_button->isEnabled() &&
        (which == QDialogButtonBox::Ok || which == QDialogButtonBox::Apply))
    {
        if (!saveAll())
            return;
    }

    if (which == QDialogButtonBox::Ok)
        accept();
    else if (which == QDialogButtonBox::Cancel)
        reject();
}

// Returns false, with a warning shown, if the file can not be replaced or a router field is wrong;
// nothing has been set by then. True means that the settings were handed over for writing,
// whatever answer the restart question got.
bool ConfigDialog::saveAll()
{
    if (!canReplaceFile(HostSettings::defaultFilePath()))
    {
        showWarning(this, tr("The configuration can not be written. Make sure that you have "
                             "sufficient rights to write."));
        return false;
    }

    // Written (through a temporary file and a rename) when this object goes, before any
    // restart of the service.
    auto settings_holder = std::make_unique<HostSettings>();
    // Valid only until settings_holder.reset() below; a setter called after that would use a
    // destroyed object.
    HostSettings& settings = *settings_holder;

    // Every field is checked before anything is set, so a refusal leaves the file as it was.
    const bool router_enabled = ui->checkbox_enable_router->isChecked();
    base::Address router_address(kDefaultRouterPort);
    base::ByteArray router_public_key;

    // With the router off its fields are not checked and the stored address, port and key stay
    // untouched, so they are still there when it is turned on again.
    if (router_enabled)
    {
        router_address = base::Address::fromString(
            ui->edit_router_address->text().toStdU16String(), kDefaultRouterPort);
        if (!router_address.isValid())
        {
            showWarning(this, tr("Incorrect router address entered."));
            ui->edit_router_address->setFocus();
            ui->edit_router_address->selectAll();
            return false;
        }

        router_public_key =
            base::fromHex(ui->edit_router_public_key->toPlainText().toStdString());
        if (router_public_key.size() != kRouterPublicKeySize)
        {
            showWarning(this, tr("Incorrect router public key entered."));
            ui->edit_router_public_key->setFocus();
            ui->edit_router_public_key->selectAll();
            return false;
        }
    }

    bool restart = false;
    // Of the values saved here, only a new port leads to the question. The comparison must come
    // before setTcpPort(), which would make both sides equal. Declining still saves the new port.
    if (isServiceStarted() && ui->spinbox_port->value() != settings.tcpPort())
        restart = askQuestion(this, restartQuestion());

    settings.setRouterEnabled(router_enabled);
    if (router_enabled)
    {
        settings.setRouterAddress(router_address.host());
        settings.setRouterPort(router_address.port());
        settings.setRouterPublicKey(router_public_key);
    }

    // Takes the stored list as well as the tree, so it has to run before setUserList() replaces
    // it.
    const base::UserList user_list = UserListEditor::collect(ui->tree_users, *settings.userList());

    settings.setApplicationShutdownDisabled(ui->checkbox_disable_shutdown->isChecked());
    settings.setTcpPort(static_cast<uint16_t>(ui->spinbox_port->value()));
    settings.setUserList(user_list);
    settings.setUpdateServer(ui->edit_update_server->text().toStdU16String());
    settings.setPreferredVideoCapturer(
        static_cast<uint32_t>(currentData(ui->combo_video_capturer)));
    settings.setOneTimePassword(ui->checkbox_onetime_password->isChecked());
    // The item value is scaled for storage and reloadAll() divides by the same factor: 5 is stored
    // as 5 * 60000 = 300000 and read back as 300000 / 60000 = 5.
    settings.setOneTimePasswordExpire(currentData(ui->combobox_onetime_pass_change) * 60000);
    settings.setOneTimePasswordCharacters(
        static_cast<uint32_t>(currentData(ui->combobox_onetime_pass_chars)));
    settings.setOneTimePasswordLength(
        static_cast<uint32_t>(ui->spinbox_onetime_pass_char_count->value()));
    settings.setConnConfirm(ui->checkbox_conn_confirm_require->isChecked());
    settings.setAutoConnConfirmInterval(currentData(ui->combobox_conn_confirm_auto) * 1000);
    settings.setConnConfirmNoUserAction(
        static_cast<uint32_t>(currentData(ui->combobox_no_user_action)));

    settings_holder.reset();

    ui->button_box->button(QDialogButtonBox::Apply)->setEnabled(false);

    if (restart)
        HostServiceControl::restart(kServiceName, this);
    return true;
}

// Fills the widgets from a fresh HostSettings, at start, after an import and after password
// actions. Setting the widgets fires the change handlers, so Apply is disabled at the very end,
// and enabled states are set here explicitly because an unchanged check box sends no signal.
void ConfigDialog::reloadAll()
{
    HostSettings settings;

    const bool one_time = settings.oneTimePassword();
    ui->checkbox_onetime_password->setChecked(one_time);
    onOneTimeStateChanged(one_time ? Qt::Checked : Qt::Unchecked);
    selectItemByData(ui->combobox_onetime_pass_change, settings.oneTimePasswordExpire() / 60000);
    selectItemByData(ui->combobox_onetime_pass_chars, settings.oneTimePasswordCharacters());
    ui->spinbox_onetime_pass_char_count->setValue(
        static_cast<int>(settings.oneTimePasswordLength()));

    const bool conn_confirm = settings.connConfirm();
    ui->checkbox_conn_confirm_require->setChecked(conn_confirm);
    onConnConfirmStateChanged(conn_confirm ? Qt::Checked : Qt::Unchecked);
    selectItemByData(ui->combobox_conn_confirm_auto, settings.autoConnConfirmInterval() / 1000);
    selectItemByData(ui->combobox_no_user_action, settings.connConfirmNoUserAction());

    const bool router_enabled = settings.isRouterEnabled();
    ui->checkbox_enable_router->setChecked(router_enabled);

    // Built by appending: GCC 12 at -O3 reports a false overlap for the chained operator+ form.
    const std::u16string stored_router = settings.routerAddress();
    // A host with a colon is an IPv6 address and needs brackets to keep its colons apart from the
    // port: ::1 with port 8060 becomes [::1]:8060, while a name such as router becomes
    // router:8060.
    std::u16string router_text;
    if (stored_router.find(u':') != std::u16string::npos)
        router_text.append(u"[").append(stored_router).append(u"]");
    else
        router_text.append(stored_router);
    router_text.append(u":").append(QString::number(settings.routerPort()).toStdU16String());
    base::Address router_address = base::Address::fromString(router_text, kDefaultRouterPort);
    ui->edit_router_address->setText(router_address.isValid()
        ? QString::fromStdU16String(router_address.toString())
        : QString::fromStdU16String(settings.routerAddress()));
    ui->edit_router_public_key->setPlainText(
        QString::fromStdString(base::toHex(settings.routerPublicKey())));
    ui->label_router_address->setEnabled(router_enabled);
    ui->edit_router_address->setEnabled(router_enabled);
    ui->label_router_public_key->setEnabled(router_enabled);
    ui->edit_router_public_key->setEnabled(router_enabled);

    selectItemByData(ui->combo_video_capturer, settings.preferredVideoCapturer());

    reloadServiceStatus();

    UserListEditor::load(*settings.userList(), ui->tree_users);
    // Comes after load(), since filling the tree can change the current item and so enable these
    // through onCurrentUserChanged().
    ui->button_modify->setEnabled(false);
    ui->button_delete->setEnabled(false);
    ui->action_modify->setEnabled(false);
    ui->action_delete->setEnabled(false);

    ui->spinbox_port->setValue(settings.tcpPort());

    const std::u16string update_server = settings.updateServer();
    // Not stored as a setting but derived: an address equal to the default counts as not custom.
    const bool custom_server = update_server != HostSettings::kDefaultUpdateServer;
    ui->checkbox_use_custom_server->setChecked(custom_server);
    ui->edit_update_server->setText(QString::fromStdU16String(update_server));
    ui->edit_update_server->setEnabled(custom_server);

    if (settings.passwordProtection())
    {
        ui->button_pass_protection->setText(tr("Remove"));
        ui->button_change_password->setVisible(true);
    }
    else
    {
        ui->button_pass_protection->setText(tr("Install"));
        ui->button_change_password->setVisible(false);
    }

    ui->checkbox_disable_shutdown->setChecked(settings.isApplicationShutdownDisabled());

    ui->button_box->button(QDialogButtonBox::Apply)->setEnabled(false);
}

// Turns what the service controller reports into service_state_, the buttons and the status label.
// onServiceInstallRemove() and onServiceStartStop() choose their action by the state kept here and
// do not query the service first.
void ConfigDialog::reloadServiceStatus()
{
    // Starts from enabled, because an earlier pass may have disabled either button and the
    // branches below only disable.
    ui->button_service_install_remove->setEnabled(true);
    ui->button_service_start_stop->setEnabled(true);

    QString state;
    if (!base::win::ServiceController::isInstalled(kServiceName))
    {
        service_state_ = NOT_INSTALLED;
        state = tr("Not installed");
        ui->button_service_install_remove->setText(tr("Install"));
        ui->button_service_start_stop->setText(tr("Start"));
        ui->button_service_start_stop->setEnabled(false);
    }
    else
    {
        ui->button_service_install_remove->setText(tr("Remove"));

        base::win::ServiceController controller = base::win::ServiceController::open(kServiceName);
        if (controller.isValid())
        {
            if (controller.isRunning())
            {
                service_state_ = STARTED;
                state = tr("Started");
                ui->button_service_start_stop->setText(tr("Stop"));
            }
            else
            {
                service_state_ = NOT_STARTED;
                state = tr("Not started");
                ui->button_service_start_stop->setText(tr("Start"));
            }
        }
        else
        {
            // The service exists but could not be opened, so whether it runs is unknown; both
            // buttons are disabled.
            service_state_ = INSTALLED;
            state = tr("Installed");
            ui->button_service_start_stop->setText(tr("Start"));
            ui->button_service_install_remove->setEnabled(false);
            ui->button_service_start_stop->setEnabled(false);
        }
    }

    ui->label_service_status->setText(tr("Current service state: %1").arg(state));
}

void ConfigDialog::onServiceInstallRemove()
{
    switch (service_state_)
    {
        case NOT_INSTALLED:
            installService();
            break;

        case STARTED:
            // A service that can not be stopped is not removed: break skips the fallthrough, and
            // the status is still reloaded.
            if (!HostServiceControl::stop(kServiceName, this))
                break;
            [[fallthrough]];

        case NOT_STARTED:
            if (!base::win::ServiceController::remove(kServiceName))
                showWarning(this, tr("The service could not be removed."));
            break;

        case INSTALLED:
            break;
    }

    reloadServiceStatus();
}

void ConfigDialog::onServiceStartStop()
{
    switch (service_state_)
    {
        case NOT_STARTED:
            HostServiceControl::start(kServiceName, this);
            break;
        case STARTED:
            HostServiceControl::stop(kServiceName, this);
            break;
        // Neither remaining state has a start or stop to perform; reloadServiceStatus() disables
        // the button for both.
        default:
            break;
    }

    reloadServiceStatus();
}

// static
bool ConfigDialog::isServiceStarted()
{
    // Asks for the current state instead of using service_state_, which dates from the last
    // reloadServiceStatus().
    return HostServiceControl::isStarted(kServiceName);
}

// Registers the executable expected beside the running program. Fails without a message if that
// directory can not be found, and with a warning if the service can not be registered. The caller
// reloads the status, so the result shows up there.
bool ConfigDialog::installService()
{
    std::filesystem::path file_path;
    if (!base::BasePaths::currentExecDir(&file_path))
        return false;

    file_path /= kServiceFileName;

    base::win::ServiceController controller =
        base::win::ServiceController::install(file_path, kServiceName, kServiceDisplayName);
    if (!controller.isValid())
    {
        showWarning(this, tr("The service could not be installed."));
        return false;
    }

    controller.setDependencies({ u"RpcSs", u"Tcpip", u"NDIS", u"AFD" });
    controller.setDescription(u"Accepts incoming remote desktop connections to this computer.");
    return true;
}

} // namespace host
