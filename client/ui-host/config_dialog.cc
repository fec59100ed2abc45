/*
 * Lets the user view and change the host service's settings and the password that protects them.
 * Each action opens its own host::HostSettings instead of sharing one, so it works on the file as
 * it stands at that moment. reloadAll copies the file into the widgets and decides through
 * setLocked whether the page is open; edits then stay in the widgets, with the save button
 * enabled, until onButtonSave writes them. Password changes go to the file at once and end in a
 * reload. The page is locked while protection is set and password_known_ is false.
 */
#include "client/ui-host/config_dialog.h"

#include "base/logging.h"
#include "base/peer/user_list.h"
#include "host/host_settings.h"
#include "host/ui/change_password_dialog.h"
#include "host/ui/check_password_dialog.h"
#include "host/ui/host_service_control.h"
#include "host/ui/resources.h"
#include "host/ui/settings_page_util.h"
#include "host/ui/user_list_editor.h"
#include "ui_config_dialog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace client {

namespace {

// The shared settings-page steps under short names.
constexpr auto showWarning = &host::SettingsPageUtil::showWarning;
constexpr auto askQuestion = &host::SettingsPageUtil::askQuestion;
constexpr auto canReplaceFile = &host::SettingsPageUtil::canReplaceFile;
constexpr auto selectItemByData = &host::SettingsPageUtil::selectItemByData;
constexpr auto currentData = &host::SettingsPageUtil::currentData;

// A free function has no tr() of its own; going through ConfigDialog keeps the text in the
// dialog's translation context.
QString notWritableText()
{
    return ConfigDialog::tr("The configuration can not be written. Make sure that you have "
                            "sufficient rights to write.");
}

QString passwordErrorText()
{
    return ConfigDialog::tr("An error occurred while processing the password.");
}

} // namespace

// Used both to ask whether the service runs and to restart it, so the two must keep naming the
// same service.
const char16_t ConfigDialog::kServiceName[] = u"ravlin-host-service";

ConfigDialog::ConfigDialog(QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::ConfigDialog>())
{
    LOG(INFO) << "Ctor";
    // Registered before setupUi, so that what the form takes from these resources can be found.
    host::initHostUiResources();
    ui->setupUi(this);

    connect(ui->spinbox_port, QOverload<int>::of(&QSpinBox::valueChanged),
            this, &ConfigDialog::onConfigChanged);
    connect(ui->button_change_password, &QPushButton::clicked,
            this, &ConfigDialog::onChangePassClicked);
    connect(ui->button_pass_protection, &QPushButton::clicked,
            this, &ConfigDialog::onPassProtectClicked);
    connect(ui->checkbox_onetime_password, &QCheckBox::stateChanged,
            this, &ConfigDialog::onOneTimeStateChanged);

    // For the combo boxes, where a new selection has no other widget to update. Each box gets its
    // items before its signal is connected, so filling it does not count as an edit.
    auto enable_save = [this]() { ui->button_save->setEnabled(true); };

    QComboBox* combo = ui->combobox_onetime_pass_change;
    host::SettingsPageUtil::addOneTimePasswordChangeItems(combo);
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, enable_save);

    connect(ui->checkbox_conn_confirm_require, &QCheckBox::stateChanged,
            this, &ConfigDialog::onConnConfirmStateChanged);

    combo = ui->combobox_conn_confirm_auto;
    host::SettingsPageUtil::addAutoConfirmItems(combo);
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, enable_save);

    combo = ui->combobox_no_user_action;
    host::SettingsPageUtil::addNoUserActionItems(combo);
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, enable_save);

    connect(ui->tree_users, &QTreeWidget::customContextMenuRequested,
            this, &ConfigDialog::onUserContextMenu);
    connect(ui->tree_users, &QTreeWidget::currentItemChanged,
            this, &ConfigDialog::onCurrentUserChanged);
    connect(ui->tree_users, &QTreeWidget::itemDoubleClicked, this, &ConfigDialog::onModifyUser);

    connect(ui->action_add, &QAction::triggered, this, &ConfigDialog::onAddUser);
    connect(ui->action_modify, &QAction::triggered, this, &ConfigDialog::onModifyUser);
    connect(ui->action_delete, &QAction::triggered, this, &ConfigDialog::onDeleteUser);
    connect(ui->button_add, &QPushButton::clicked, this, &ConfigDialog::onAddUser);
    connect(ui->button_modify, &QPushButton::clicked, this, &ConfigDialog::onModifyUser);
    connect(ui->button_delete, &QPushButton::clicked, this, &ConfigDialog::onDeleteUser);

    connect(ui->button_save, &QPushButton::clicked, this, &ConfigDialog::onButtonSave);
    connect(ui->button_unlock, &QPushButton::clicked, this, &ConfigDialog::unlock);

    // The settings are the service's own file: where this account may not read it, the page
    // stays closed and says why rather than show defaults that are not the host's.
    if (host::HostSettings::isDefaultFileReadable())
    {
        reloadAll();
    }
    else
    {
        setLocked(true);
        // Counts as asked already, so showEvent neither opens the password dialog nor closes the
        // window: a password would not make the file readable, and the explanation has to stay
        // visible.
        password_asked_ = true;
        ui->label_locked->setText(QCoreApplication::translate(
            "Host", "The host settings can only be changed with administrator rights."));
        ui->button_unlock->setVisible(false);
    }

    // Waits for the event loop, when the constructor is done and the lock frame and the tabs have
    // their final visibility.
    QTimer::singleShot(0, this, &ConfigDialog::adjustSize);
}

ConfigDialog::~ConfigDialog()
{
    LOG(INFO) << "Dtor";
}

// Asks for the password by itself only when the page is a window of its own. Embedded in another
// widget, a locked page just shows the lock frame and its button.
void ConfigDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);

    // A page of its own window has nothing else to show while locked.
    if (locked_ && isWindow() && !password_asked_)
    {
        // Set before the timer fires, so that hiding and showing the window again does not queue a
        // second password dialog.
        password_asked_ = true;
        // The dialog runs an event loop of its own, so it is opened after the show event has been
        // handled. If the page is still locked afterwards, the window closes.
        QTimer::singleShot(0, this, [this]() {
            unlock();
            if (locked_)
                reject();
        });
    }
}

// Opens the page once the password has been accepted. A cancelled dialog changes nothing, and
// callers read locked_ to learn the outcome.
void ConfigDialog::unlock()
{
    if (!locked_)
        return;

    host::CheckPasswordDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;

    // Has to come before reloadAll, which would otherwise find protection set and the password
    // unknown, and lock the page again.
    password_known_ = true;
    // The file may have changed while the page was locked.
    reloadAll();
}

// Shows either the lock frame or the tabs with the save button. The widgets keep their values, and
// password_known_ is not touched.
void ConfigDialog::setLocked(bool locked)
{
    locked_ = locked;
    ui->frame_locked->setVisible(locked);
    ui->tab_bar->setVisible(!locked);
    ui->button_save->setVisible(!locked);
}

void ConfigDialog::onOneTimeStateChanged(int state)
{
    const bool enable = state == Qt::Checked;
    ui->label_onetime_pass_change->setEnabled(enable);
    ui->combobox_onetime_pass_change->setEnabled(enable);
    ui->button_save->setEnabled(true);
}

void ConfigDialog::onConnConfirmStateChanged(int state)
{
    const bool enable = state == Qt::Checked;
    ui->label_conn_confirm_auto->setEnabled(enable);
    ui->combobox_conn_confirm_auto->setEnabled(enable);
    ui->label_no_user_action->setEnabled(enable);
    ui->combobox_no_user_action->setEnabled(enable);
    ui->button_save->setEnabled(true);
}

void ConfigDialog::onUserContextMenu(const QPoint& point)
{
    host::UserListEditor::showContextMenu(ui->tree_users, point, ui->action_add,
                                          ui->action_modify, ui->action_delete);
}

// Enables the commands without looking at the item, even when it is null. Code that empties or
// refills the list must therefore disable them afterwards.
void ConfigDialog::onCurrentUserChanged(QTreeWidgetItem* /* current */,
                                        QTreeWidgetItem* /* previous */)
{
    ui->button_modify->setEnabled(true);
    ui->button_delete->setEnabled(true);
    ui->action_modify->setEnabled(true);
    ui->action_delete->setEnabled(true);
}

// Changes the tree only; the new user reaches the file when onButtonSave collects the list. The
// same holds for modifying and deleting.
void ConfigDialog::onAddUser()
{
    if (host::UserListEditor::addUser(ui->tree_users, this, host::ProgramVariant::MAIN_PROGRAM))
        ui->button_save->setEnabled(true);
}

void ConfigDialog::onModifyUser()
{
    if (host::UserListEditor::modifyCurrentUser(ui->tree_users, this, host::ProgramVariant::MAIN_PROGRAM))
        ui->button_save->setEnabled(true);
}

void ConfigDialog::onDeleteUser()
{
    if (host::UserListEditor::deleteCurrentUser(ui->tree_users, this))
        ui->button_save->setEnabled(true);

    // Checked after the deletion, because a change of the current item during it runs
    // onCurrentUserChanged, which enables these buttons.
    if (ui->tree_users->topLevelItemCount() == 0)
    {
        ui->button_modify->setEnabled(false);
        ui->button_delete->setEnabled(false);
    }
}

// Removes the password if the file has one and sets one otherwise. The file decides, not the
// button's text, since another program may have changed the protection meanwhile. The write
// carries none of the page's unsaved edits.
void ConfigDialog::onPassProtectClicked()
{
    host::HostSettings settings;

    if (settings.passwordProtection())
    {
        host::CheckPasswordDialog dialog(this);
        if (dialog.exec() == QDialog::Accepted)
        {
            // The user has just proved the password, so if the write fails and protection stays,
            // the reload does not lock the page.
            password_known_ = true;
            host::SettingsPageUtil::clearPassword(&settings);
            if (!settings.writeFile())
                showWarning(this, notWritableText());
        }
    }
    else
    {
        host::ChangePasswordDialog dialog(host::ChangePasswordDialog::Mode::NEW_PASSWORD, this);
        if (dialog.exec() == QDialog::Accepted)
        {
            if (!host::SettingsPageUtil::setPassword(&settings, dialog.newPassword()))
            {
                showWarning(this, passwordErrorText());
                // Nothing has been written, so the page and its unsaved edits stay as they are,
                // without a reload.
                return;
            }

            password_known_ = true;
            if (!settings.writeFile())
                showWarning(this, notWritableText());
        }
    }

    // Runs after the click has been handled. Reading the file again makes the buttons follow what
    // was really written; it also puts the file's values over edits not yet saved.
    QTimer::singleShot(0, this, &ConfigDialog::reloadAll);
}

void ConfigDialog::onChangePassClicked()
{
    host::ChangePasswordDialog dialog(host::ChangePasswordDialog::Mode::CHANGE_PASSWORD, this);
    if (dialog.exec() == QDialog::Accepted)
    {
        // Opened after the dialog has closed, so changes made to the file while it was open are
        // not overwritten with older values.
        host::HostSettings settings;
        if (!host::SettingsPageUtil::setPassword(&settings, dialog.newPassword()))
        {
            showWarning(this, passwordErrorText());
            return;
        }

        password_known_ = true;
        if (!settings.writeFile())
            showWarning(this, notWritableText());
    }

    QTimer::singleShot(0, this, &ConfigDialog::reloadAll);
}

void ConfigDialog::onConfigChanged()
{
    ui->button_save->setEnabled(true);
}

void ConfigDialog::onButtonSave()
{
    // A locked page must write nothing, even if this slot is reached while the save button is
    // hidden.
    if (locked_)
        return;

    // Starts from the current file, so settings that have no widget here are written back with the
    // values they have there.
    host::HostSettings settings;

    // Protection set by another program since this page opened: the password is asked first.
    if (settings.passwordProtection() && !password_known_)
    {
        // Nothing is written. Unlocking reloads the page, so the edits give way to the file's
        // values.
        setLocked(true);
        return;
    }

    // Writing over a file that could not be read would lose the settings it holds. Testing this
    // first also avoids asking about a restart for a save that can not happen.
    if (!settings.isReadOk() || !canReplaceFile(settings.filePath()))
    {
        showWarning(this, notWritableText());
        return;
    }

    // Only a changed port of a running service raises the question. The comparison must come
    // before setTcpPort, after which both values would be equal. Answering no still saves the
    // settings.
    bool restart = false;
    if (host::HostServiceControl::isStarted(kServiceName) &&
        ui->spinbox_port->value() != settings.tcpPort())
    {
        restart = askQuestion(this, tr("Service configuration changed. For the changes to take "
                                       "effect, you must restart the service. Restart the service "
                                       "now?"));
    }

    // Takes the stored list as well as the tree, so it has to run before setUserList replaces that
    // list.
    const base::UserList user_list =
        host::UserListEditor::collect(ui->tree_users, *settings.userList());

    settings.setTcpPort(static_cast<uint16_t>(ui->spinbox_port->value()));
    settings.setUserList(user_list);
    settings.setOneTimePassword(ui->checkbox_onetime_password->isChecked());
    // reloadAll divides by the same factor: an item with data 5 is stored as 300000 and found
    // again as 300000 / 60000 = 5. The confirmation interval below does this with 1000. Change
    // both places together.
    settings.setOneTimePasswordExpire(currentData(ui->combobox_onetime_pass_change) * 60000);
    settings.setConnConfirm(ui->checkbox_conn_confirm_require->isChecked());
    settings.setAutoConnConfirmInterval(currentData(ui->combobox_conn_confirm_auto) * 1000);
    settings.setConnConfirmNoUserAction(
        static_cast<int32_t>(currentData(ui->combobox_no_user_action)));

    // The service is restarted only over a file that holds the new port.
    if (!settings.writeFile())
    {
        LOG(ERROR) << "Unable to write host settings: " << settings.filePath();
        showWarning(this, notWritableText());
        return;
    }

    // Reached only after a successful write; after a failed one the button stays enabled, so
    // saving can be tried again.
    ui->button_save->setEnabled(false);

    if (restart)
        host::HostServiceControl::restart(kServiceName, this);
}

// Replaces everything on the page with the file's values, including edits not yet saved. Setting
// the widgets fires the same signals as a user's edit, which is why the order of the steps
// matters.
void ConfigDialog::reloadAll()
{
    host::HostSettings settings;

    const bool one_time = settings.oneTimePassword();
    ui->checkbox_onetime_password->setChecked(one_time);
    // Set directly, because setChecked emits no signal when the box already has that state, and
    // onOneTimeStateChanged would then not run. The confirmation widgets below need the same.
    ui->label_onetime_pass_change->setEnabled(one_time);
    ui->combobox_onetime_pass_change->setEnabled(one_time);
    ui->button_save->setEnabled(true);
    selectItemByData(ui->combobox_onetime_pass_change, settings.oneTimePasswordExpire() / 60000);

    const bool conn_confirm = settings.connConfirm();
    ui->checkbox_conn_confirm_require->setChecked(conn_confirm);
    ui->label_conn_confirm_auto->setEnabled(conn_confirm);
    ui->combobox_conn_confirm_auto->setEnabled(conn_confirm);
    ui->label_no_user_action->setEnabled(conn_confirm);
    ui->combobox_no_user_action->setEnabled(conn_confirm);
    ui->button_save->setEnabled(true);
    selectItemByData(ui->combobox_conn_confirm_auto, settings.autoConnConfirmInterval() / 1000);
    selectItemByData(ui->combobox_no_user_action, settings.connConfirmNoUserAction());

    host::UserListEditor::load(*settings.userList(), ui->tree_users);

    // Comes after the list is loaded, since a change of the current item while it fills would
    // enable these again through onCurrentUserChanged.
    ui->button_modify->setEnabled(false);
    ui->button_delete->setEnabled(false);
    ui->action_modify->setEnabled(false);
    ui->action_delete->setEnabled(false);

    ui->spinbox_port->setValue(settings.tcpPort());

    const bool protection = settings.passwordProtection();
    if (protection)
    {
        ui->button_pass_protection->setText(tr("Remove"));
        ui->button_change_password->setVisible(true);
    }
    else
    {
        ui->button_pass_protection->setText(tr("Install"));
        ui->button_change_password->setVisible(false);
    }

    // Must follow the last widget change: setting the port or a combo box above enables the button
    // through its signal.
    ui->button_save->setEnabled(false);
    // Without protection the page opens. With it, the page opens only if the password has been
    // entered or set in this dialog, so later reloads do not ask again.
    setLocked(protection && !password_known_);
}

} // namespace client
