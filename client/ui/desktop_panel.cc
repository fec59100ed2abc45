/*
 * Builds the floating toolbar of a desktop session and turns clicks on its buttons and menus into
 * signals for the owner. Stored settings are read in the constructor and written back in the
 * destructor; in between, the check marks and scale_ hold the current choice. The owner reports
 * screens and available features through setScreenList and the enable methods, which show or hide
 * buttons and resize the panel. The panel collapses to a thin strip when the pointer leaves it:
 * pointer events, the menus and one timer cooperate through allow_hide_ and leaving_panel_.
 */
#include "client/ui/desktop_panel.h"

#include "base/logging.h"
#include "client/ui/record_settings_dialog.h"
#include "client/ui/select_screen_action.h"

#include <QActionGroup>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace client {

namespace {

// The delay between the pointer leaving and the collapse. A closing menu adds its own check of 500
// ms first, so the panel then goes after about 1500 ms.
constexpr int kHideTimeoutMs = 1000;
constexpr int kMenuHideCheckMs = 500;
constexpr int kCollapsedWidth = 50;

// The toolbar's pictures come from the desktop's icon theme (Adwaita when the platform has none).
QIcon themeIcon(const char* name)
{
    // A function-local static runs the probe once, at the first icon request, so later calls only
    // look up the icon.
    static const bool theme_checked = []()
    {
        if (!QIcon::hasThemeIcon(QStringLiteral("folder")))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    Q_UNUSED(theme_checked);
    return QIcon::fromTheme(QLatin1String(name));
}

// These names belong to the two actions whose picture changes with their state; the other icon
// names appear where their action is made.
const char kIconFullscreen[] = "view-fullscreen-symbolic";
const char kIconRestore[] = "view-restore-symbolic";
const char kIconRecord[] = "media-record-symbolic";
const char kIconStop[] = "media-playback-stop-symbolic";

} // namespace

DesktopPanel::DesktopPanel(proto::SessionType session_type, QWidget* parent)
    : QFrame(parent),
      session_type_(session_type)
{
    // Has to come first, because the lines below connect, check and hide the actions, toolbar and
    // strip it creates.
    createActions();

    hide_timer_ = new QTimer(this);
    connect(hide_timer_, &QTimer::timeout, this, &DesktopPanel::onHideTimer);

    screens_menu_ = new QMenu(this);
    // The group lives as long as the menu, and setScreenList only exchanges its actions. One
    // connection made here therefore serves every later list.
    screens_group_ = new QActionGroup(screens_menu_);
    action_monitors->setMenu(screens_menu_);
    connect(screens_menu_, &QMenu::aboutToShow, this, &DesktopPanel::onMenuShow);
    connect(screens_menu_, &QMenu::aboutToHide, this, &DesktopPanel::onMenuHide);
    connect(screens_group_, &QActionGroup::triggered, this, [this](QAction* action)
    {
        // The same group holds resolutions when there are fewer than two screens and monitors
        // otherwise, so the screen count decides how a click is read.
        if (screen_count_ < 2)
            onChangeResolutionAction(action);
        else
            onChangeScreenAction(action);
    });

    const bool is_manage = session_type_ == proto::SESSION_TYPE_DESKTOP_MANAGE;
    action_autoscroll->setChecked(settings_.autoScrolling());
    const int stored_scale = settings_.scale();
    // Only values that have a menu entry are taken over. A stored 75, for instance, becomes 100,
    // so the menu can always tick the scale in use.
    switch (stored_scale)
    {
        case -1: case 50: case 60: case 70: case 80: case 90: case 100:
            scale_ = stored_scale;
            break;
        default:
            scale_ = 100;
            break;
    }
    // Outside a manage session this is forced off, whatever is stored, so sendKeyCombinations()
    // returns false there.
    action_send_key_combinations->setChecked(is_manage && settings_.sendKeyCombinations());

    connect(action_settings, &QAction::triggered, this, &DesktopPanel::settingsButton);
    connect(action_autosize, &QAction::triggered, this, &DesktopPanel::onAutosizeButton);
    connect(action_fullscreen, &QAction::triggered, this, &DesktopPanel::onFullscreenButton);
    connect(action_autoscroll, &QAction::triggered, this, &DesktopPanel::autoScrollChanged);
    connect(action_update, &QAction::triggered, this, &DesktopPanel::startRemoteUpdate);
    connect(action_system_info, &QAction::triggered, this, &DesktopPanel::startSystemInfo);
    connect(action_statistics, &QAction::triggered, this, &DesktopPanel::startStatistics);
    connect(action_minimize, &QAction::triggered, this, &DesktopPanel::minimizeSession);
    connect(action_close, &QAction::triggered, this, &DesktopPanel::closeSession);

    // Needs the validated scale_ from above to tick the right entry.
    createAdditionalMenu();

    if (is_manage)
        connect(action_cad, &QAction::triggered, this, &DesktopPanel::onCtrlAltDel);
    else
        action_cad->setVisible(false);

    connect(action_file_transfer, &QAction::triggered, this, [this]()
    {
        emit startSession(proto::SESSION_TYPE_FILE_TRANSFER);
    });
    connect(action_text_chat, &QAction::triggered, this, [this]()
    {
        emit startSession(proto::SESSION_TYPE_TEXT_CHAT);
    });

    frame_->hide();
    showFullScreenButtons(false);
    // The panel starts expanded and collapses at the first pass of the event loop. By then the
    // constructor has returned and the owner can have connected to showHidePanel.
    hide_timer_->start(0);
    adjustSize();
}

DesktopPanel::~DesktopPanel()
{
    settings_.setScale(scale_);
    settings_.setAutoScrolling(action_autoscroll->isChecked());
    // In other sessions the mark was forced off by the constructor; storing it would overwrite the
    // user's choice for manage sessions.
    if (session_type_ == proto::SESSION_TYPE_DESKTOP_MANAGE)
        settings_.setSendKeyCombinations(action_send_key_combinations->isChecked());
    // This menu is created without a parent, so Qt does not delete it along with the panel.
    delete power_menu_;
}

// Creates the actions, then the toolbar above the thin strip, and finally places the buttons.
// Actions that appear only in menus get their place in createAdditionalMenu and
// enablePowerControl.
void DesktopPanel::createActions()
{
    setObjectName(QStringLiteral("DesktopPanel"));
    resize(261, 40);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setAutoFillBackground(true);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);

    // The panel is the parent of each action and so owns it. An empty tool tip is not set, which
    // leaves Qt's default taken from the text, and a null icon name leaves the action without a
    // picture.
    auto make = [this](const char* name, const QString& text, const QString& tool_tip,
                       const char* icon, bool checkable)
    {
        QAction* action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setText(text);
        if (!tool_tip.isEmpty())
            action->setToolTip(tool_tip);
        if (icon)
            action->setIcon(themeIcon(icon));
        action->setCheckable(checkable);
        return action;
    };

    action_pin = make("action_pin", QString(), tr("Lock toolbar"), "view-pin-symbolic", true);
    action_settings = make("action_settings", QString(), tr("Session configuration"),
                           "preferences-system-symbolic", false);
    action_monitors = make("action_monitors", QString(), tr("Monitor selection"),
                           "video-display-symbolic", false);
    // Stays hidden until a screen list offers a choice or enableScreenSelect turns it on.
    action_monitors->setVisible(false);
    action_autosize = make("action_autosize", QString(), tr("Automatic window size"),
                           "zoom-fit-best-symbolic", false);
    action_fullscreen = make("action_fullscreen", QString(),
                             tr("Switch to full screen mode or back"), kIconFullscreen, true);
    action_autoscroll = make("action_autoscroll", tr("Automatic scrolling"), QString(), nullptr,
                             true);
    action_autoscroll->setChecked(true);
    action_cad = make("action_cad", QString(), tr("Send Ctrl+Alt+Delete"),
                      "input-keyboard-symbolic", false);
    action_menu = make("action_menu", QString(), tr("Advanced menu"), "open-menu-symbolic", false);
    action_screenshot = make("action_screenshot", tr("Save screenshot..."),
                             tr("Save screenshot..."), nullptr, false);
    action_screenshot->setIconText(tr("Save screenshot..."));
    action_file_transfer = make("action_file_transfer", QString(), tr("File transfer"),
                                "folder-symbolic", false);
    action_send_key_combinations = make("action_send_key_combinations",
                                        tr("Send key combinations"), QString(), nullptr, true);
    action_send_key_combinations->setChecked(true);
    action_power_control = make("action_power_control", tr("Power control"), tr("Power control"),
                                "system-shutdown-symbolic", false);
    // enablePowerControl shows this button and gives it its menu.
    action_power_control->setVisible(false);
    action_shutdown = make("action_shutdown", tr("Shutdown"), QString(), nullptr, false);
    action_reboot = make("action_reboot", tr("Reboot"), QString(), nullptr, false);
    action_logoff = make("action_logoff", tr("Logoff"), QString(), nullptr, false);
    action_lock = make("action_lock", tr("Lock"), QString(), nullptr, false);
    action_update = make("action_update", tr("Remote Update"), QString(),
                         "software-update-available-symbolic", false);
    action_update->setVisible(false);
    action_system_info = make("action_system_info", tr("System Information"), QString(),
                              "computer-symbolic", false);
    action_system_info->setVisible(false);
    action_close = make("action_close", tr("Close"), tr("Close session"),
                        "window-close-symbolic", false);
    action_scale100 = make("action_scale100", QStringLiteral("100%"), QString(), nullptr, true);
    // This mark also stays when the stored scale is fit window, so leaving that mode then leads to
    // 100 %.
    action_scale100->setChecked(true);
    action_scale90 = make("action_scale90", QStringLiteral("90%"), QString(), nullptr, true);
    action_scale80 = make("action_scale80", QStringLiteral("80%"), QString(), nullptr, true);
    action_scale70 = make("action_scale70", QStringLiteral("70%"), QString(), nullptr, true);
    action_scale60 = make("action_scale60", QStringLiteral("60%"), QString(), nullptr, true);
    action_scale50 = make("action_scale50", QStringLiteral("50%"), QString(), nullptr, true);
    action_fit_window = make("action_fit_window", tr("Fit window"), QString(), nullptr, true);
    action_minimize = make("action_minimize", tr("Minimize"), tr("Minimize window"),
                           "go-down-symbolic", false);
    action_statistics = make("action_statistics", tr("Statistics"), tr("Statistics"), nullptr,
                             false);
    action_reboot_safe_mode = make("action_reboot_safe_mode", tr("Reboot (Safe mode)"),
                                   tr("Reboot in safe mode"), nullptr, false);
    action_paste_clipboard_as_keystrokes = make("action_paste_clipboard_as_keystrokes",
                                                tr("Paste clipboard as keystrokes"), QString(),
                                                nullptr, false);
    action_text_chat = make("action_text_chat", tr("Text Chat"), tr("Text Chat"),
                            "chat-message-new-symbolic", false);
    action_text_chat->setVisible(false);
    action_recording_settings = make("action_recording_settings", tr("Recording settings..."),
                                     QString(), nullptr, false);
    action_start_recording = make("action_start_recording", tr("Start recording"),
                                  tr("Start recording"), kIconRecord, false);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("toolbar"));
    toolbar_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    toolbar_->setIconSize(QSize(18, 18));
    layout->addWidget(toolbar_);

    // The strip stands in for the toolbar while the panel is collapsed and gives the pointer
    // something to enter. It is limited to a height of 4 to 5 pixels.
    frame_ = new QFrame(this);
    frame_->setObjectName(QStringLiteral("frame"));
    frame_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    frame_->setMinimumSize(0, 4);
    frame_->setMaximumSize(16777215, 5);
    frame_->setFrameShape(QFrame::NoFrame);
    frame_->setFrameShadow(QFrame::Raised);
    frame_->setLineWidth(0);
    layout->addWidget(frame_);

    // The order of these calls is the order of the buttons on the toolbar.
    toolbar_->addAction(action_pin);
    toolbar_->addSeparator();
    toolbar_->addAction(action_settings);
    toolbar_->addAction(action_monitors);
    toolbar_->addAction(action_power_control);
    toolbar_->addAction(action_cad);
    toolbar_->addSeparator();
    toolbar_->addAction(action_autosize);
    toolbar_->addAction(action_fullscreen);
    toolbar_->addSeparator();
    toolbar_->addAction(action_file_transfer);
    toolbar_->addAction(action_text_chat);
    toolbar_->addAction(action_system_info);
    toolbar_->addSeparator();
    toolbar_->addAction(action_update);
    toolbar_->addAction(action_menu);
    // Kept in a member because it is shown and hidden together with the minimize and close buttons
    // behind it.
    close_separator_ = toolbar_->addSeparator();
    toolbar_->addAction(action_minimize);
    toolbar_->addAction(action_close);
}

void DesktopPanel::createAdditionalMenu()
{
    additional_menu_ = new QMenu(this);
    additional_menu_->addAction(action_paste_clipboard_as_keystrokes);
    additional_menu_->addSeparator();

    // The group is exclusive, so one percentage is ticked at a time. Fit window stays outside it;
    // as a member it would clear the percentage to which the panel returns afterwards.
    scale_group_ = new QActionGroup(additional_menu_);
    for (QAction* action : { action_scale100, action_scale90, action_scale80, action_scale70,
                             action_scale60, action_scale50 })
    {
        scale_group_->addAction(action);
    }

    scale_menu_ = additional_menu_->addMenu(tr("Scale"));
    scale_menu_->addAction(action_fit_window);
    scale_menu_->addSeparator();
    scale_menu_->addActions(scale_group_->actions());

    additional_menu_->addAction(action_autoscroll);
    if (session_type_ == proto::SESSION_TYPE_DESKTOP_MANAGE)
        additional_menu_->addAction(action_send_key_combinations);
    additional_menu_->addSeparator();
    additional_menu_->addAction(action_screenshot);
    additional_menu_->addSeparator();
    additional_menu_->addAction(action_recording_settings);
    additional_menu_->addAction(action_start_recording);

    // The marks are set before the handlers below are connected, so restoring the stored scale
    // emits no scaleChanged.
    if (scale_ == -1)
    {
        action_autoscroll->setEnabled(false);
        action_fit_window->setChecked(true);
        scale_group_->setEnabled(false);
    }
    else
    {
        action_autoscroll->setEnabled(true);
        action_fit_window->setChecked(false);
        scale_group_->setEnabled(true);

        QAction* checked = action_scale100;
        switch (scale_)
        {
            case 90: checked = action_scale90; break;
            case 80: checked = action_scale80; break;
            case 70: checked = action_scale70; break;
            case 60: checked = action_scale60; break;
            case 50: checked = action_scale50; break;
            default: scale_ = 100; break;
        }
        checked->setChecked(true);
    }

    action_menu->setMenu(additional_menu_);
    // Works only for an action already on the toolbar, since the button is looked up there.
    setPopupMode(action_menu);

    if (session_type_ == proto::SESSION_TYPE_DESKTOP_MANAGE)
    {
        connect(action_send_key_combinations, &QAction::triggered,
                this, &DesktopPanel::keyCombinationsChanged);
    }
    connect(action_paste_clipboard_as_keystrokes, &QAction::triggered,
            this, &DesktopPanel::pasteAsKeystrokes);

    connect(scale_group_, &QActionGroup::triggered, this, [this](QAction* action)
    {
        if (action == action_scale100) scale_ = 100;
        else if (action == action_scale90) scale_ = 90;
        else if (action == action_scale80) scale_ = 80;
        else if (action == action_scale70) scale_ = 70;
        else if (action == action_scale60) scale_ = 60;
        else if (action == action_scale50) scale_ = 50;
        else return;
        emit scaleChanged();
    });

    // The handler listens to toggled, which fires in both directions. With 70 % ticked, switching
    // on sets scale_ to -1 and locks the percentages; switching off finds the 70 % mark again and
    // restores it. Automatic scrolling is only disabled, so its own mark survives as well.
    connect(action_fit_window, &QAction::toggled, this, [this](bool checked)
    {
        action_autoscroll->setEnabled(!checked);
        scale_group_->setEnabled(!checked);

        if (checked)
        {
            scale_ = -1;
        }
        else
        {
            scale_ = 100;
            if (action_scale90->isChecked()) scale_ = 90;
            else if (action_scale80->isChecked()) scale_ = 80;
            else if (action_scale70->isChecked()) scale_ = 70;
            else if (action_scale60->isChecked()) scale_ = 60;
            else if (action_scale50->isChecked()) scale_ = 50;
        }
        emit scaleChanged();
    });

    connect(action_screenshot, &QAction::triggered, this, &DesktopPanel::takeScreenshot);
    connect(additional_menu_, &QMenu::aboutToShow, this, &DesktopPanel::onMenuShow);
    connect(additional_menu_, &QMenu::aboutToHide, this, &DesktopPanel::onMenuHide);
    connect(action_recording_settings, &QAction::triggered,
            this, &DesktopPanel::onShowRecordSettings);
    connect(action_start_recording, &QAction::triggered, this, [this]()
    {
        // Asks for the opposite of the present state, so one menu entry both starts and stops.
        startRecording(!is_recording_);
    });
}

// Reports the check mark alone. In fit window mode the action is disabled but can still be ticked,
// and this then returns true.
bool DesktopPanel::autoScrolling() const
{
    return action_autoscroll->isChecked();
}

bool DesktopPanel::sendKeyCombinations() const
{
    return action_send_key_combinations->isChecked();
}

bool DesktopPanel::isPinned() const
{
    return action_pin->isChecked();
}

// Rebuilds the monitor menu from scratch. With fewer than two screens it lists resolutions
// directly; with more it lists the full desktop, the monitors and, where it applies, a submenu of
// resolutions. The button is shown only if there is something to choose.
void DesktopPanel::setScreenList(const proto::ScreenList& screen_list)
{
    LOG(INFO) << "Setting up a new list of screens (screens: " << screen_list.screen_size()
              << " resolutions: " << screen_list.resolution_size() << ")";

    // The entries of the previous list go with their group; a fresh group replaces it.
    screens_menu_->clear();
    // The group object itself stays, and with it the constructor's connection. deleteLater keeps
    // each old action alive until the event loop runs again, so an action whose click led to this
    // call is not destroyed while it is still emitting.
    const QList<QAction*> old_actions = screens_group_->actions();
    for (QAction* action : old_actions)
    {
        screens_group_->removeAction(action);
        action->deleteLater();
    }

    current_screen_id_ = screen_list.current_screen();
    // Stays 0x0 if no screen has the current id, as with the full desktop. No real resolution
    // equals it, so none is ticked or taken for the current one.
    current_resolution_ = QSize(0, 0);
    screen_count_ = screen_list.screen_size();

    for (const proto::Screen& screen : screen_list.screen())
    {
        if (screen.id() == current_screen_id_)
            current_resolution_ = QSize(screen.resolution().width(), screen.resolution().height());
    }

    setPopupMode(action_monitors);

    bool full_desktop_checked = false;
    if (screen_count_ < 2)
    {
        action_monitors->setToolTip(tr("Resolution selection"));
    }
    else
    {
        action_monitors->setToolTip(tr("Monitor selection"));

        SelectScreenAction* full_desktop = new SelectScreenAction(screens_group_);
        // The id -1 stands for all screens together.
        full_desktop_checked = current_screen_id_ == -1;
        full_desktop->setChecked(full_desktop_checked);
        screens_group_->addAction(full_desktop);
        screens_menu_->addAction(full_desktop);

        // Titles count in list order from 1 and do not show the screen ids, so ids 7 and 9 appear
        // as Monitor 1 and Monitor 2.
        int number = 1;
        for (const proto::Screen& screen : screen_list.screen())
        {
            const QString title = screen.id() == screen_list.primary_screen()
                ? tr("Monitor %1 (primary)").arg(number)
                : tr("Monitor %1").arg(number);

            SelectScreenAction* action = new SelectScreenAction(screen, title, screens_group_);
            action->setChecked(screen.id() == current_screen_id_);
            screens_group_->addAction(action);
            screens_menu_->addAction(action);
            ++number;
        }
    }

    // Without resolutions the button needs at least two screens to be useful. With the full
    // desktop selected, resolutions are left out because a change request names one screen, but
    // the button stays so that a monitor can be picked.
    bool show_button = false;
    if (screen_list.resolution_size() == 0)
    {
        show_button = screen_count_ >= 2;
    }
    else if (full_desktop_checked)
    {
        show_button = true;
    }
    else
    {
        QMenu* menu = screens_menu_;
        QActionGroup* group = screens_group_;
        if (screen_count_ >= 2)
        {
            screens_menu_->addSeparator();
            menu = screens_menu_->addMenu(tr("Resolution"));
            // The submenu needs a group of its own. In the shared group a click would be handled
            // as a monitor choice, and exclusivity would clear the mark of the current monitor.
            group = new QActionGroup(menu);
            connect(group, &QActionGroup::triggered, this, &DesktopPanel::onChangeResolutionAction);
        }

        for (const proto::Resolution& resolution : screen_list.resolution())
        {
            const QSize size(resolution.width(), resolution.height());
            QAction* action = new QAction(
                QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), group);
            action->setCheckable(true);
            // The size travels with the action; the click handler reads it from here and does not
            // parse the text.
            action->setData(size);
            action->setChecked(size == current_resolution_);
            group->addAction(action);
            menu->addAction(action);
        }
        show_button = true;
    }

    action_monitors->setVisible(show_button);
    action_monitors->setEnabled(show_button);
    // Shown and hidden buttons change the width the toolbar needs, so the panel has to be measured
    // again.
    adjustPanelSize();
}

void DesktopPanel::enablePowerControl(bool enable)
{
    action_power_control->setVisible(enable);
    action_power_control->setEnabled(enable);

    if (enable)
    {
        // A repeated enable replaces the menu and its connections together, so one click cannot
        // ask twice. Deleting the menu leaves the entries alive, because they are children of the
        // panel. On the first call the pointer is still null, which delete accepts.
        delete power_menu_;
        power_menu_ = new QMenu();
        power_menu_->addAction(action_shutdown);
        power_menu_->addAction(action_reboot);
        power_menu_->addAction(action_reboot_safe_mode);
        power_menu_->addSeparator();
        power_menu_->addAction(action_logoff);
        power_menu_->addAction(action_lock);

        action_power_control->setMenu(power_menu_);
        setPopupMode(action_power_control);

        connect(power_menu_, &QMenu::triggered, this, &DesktopPanel::onPowerControl);
        connect(power_menu_, &QMenu::aboutToShow, this, &DesktopPanel::onMenuShow);
        connect(power_menu_, &QMenu::aboutToHide, this, &DesktopPanel::onMenuHide);
    }
    else
    {
        // The action lets go of the menu before the menu is deleted; clearing the pointer then
        // makes another disable, or the destructor, harmless.
        action_power_control->setMenu(nullptr);
        delete power_menu_;
        power_menu_ = nullptr;
    }

    adjustPanelSize();
}

void DesktopPanel::enableRemoteUpdate(bool enable)
{
    action_update->setVisible(enable);
    action_update->setEnabled(enable);
    adjustPanelSize();
}

// Sets the same button as setScreenList, so the later of the two calls decides whether it is seen.
void DesktopPanel::enableScreenSelect(bool enable)
{
    action_monitors->setVisible(enable);
    action_monitors->setEnabled(enable);
    adjustPanelSize();
}

void DesktopPanel::enableTextChat(bool enable)
{
    action_text_chat->setVisible(enable);
    action_text_chat->setEnabled(enable);
    adjustPanelSize();
}

// Switches the menu entry and reports the new state; the panel itself records nothing. The signal
// goes out even if the state was already the requested one.
void DesktopPanel::startRecording(bool enable)
{
    if (enable)
    {
        action_start_recording->setIcon(themeIcon(kIconStop));
        action_start_recording->setText(tr("Stop recording"));
    }
    else
    {
        action_start_recording->setIcon(themeIcon(kIconRecord));
        action_start_recording->setText(tr("Start recording"));
    }

    is_recording_ = enable;
    emit recordingStateChanged(enable);
}

// The timer repeats by nature, so it is stopped first. The toolbar gives way to the 50 pixel
// strip, and the panel then shrinks around it.
void DesktopPanel::onHideTimer()
{
    hide_timer_->stop();
    frame_->setFixedWidth(kCollapsedWidth);
    toolbar_->hide();
    frame_->show();
    emit showHidePanel();
    adjustSize();
}

void DesktopPanel::onFullscreenButton(bool checked)
{
    action_fullscreen->setIcon(themeIcon(checked ? kIconRestore : kIconFullscreen));
    showFullScreenButtons(checked);
    emit switchToFullscreen(checked);
}

void DesktopPanel::onAutosizeButton()
{
    // Automatic size ends full screen mode. setChecked does not emit triggered, so
    // onFullscreenButton is not run and the owner gets switchToAutosize alone; icon and buttons
    // are therefore reset by hand.
    if (action_fullscreen->isChecked())
    {
        action_fullscreen->setIcon(themeIcon(kIconFullscreen));
        action_fullscreen->setChecked(false);
        showFullScreenButtons(false);
    }
    emit switchToAutosize();
}

void DesktopPanel::onCtrlAltDel()
{
    emit keyCombination(kCtrlAltDel);
}

// Maps the chosen entry to a question and a command, and emits the command only after the user
// answers Yes. Closing the box or choosing No leaves the remote computer as it is.
void DesktopPanel::onPowerControl(QAction* action)
{
    QString question;
    proto::PowerControl::Action power_action;

    if (action == action_shutdown)
    {
        question = tr("Are you sure you want to shutdown the remote computer?");
        power_action = proto::PowerControl::ACTION_SHUTDOWN;
    }
    else if (action == action_reboot)
    {
        question = tr("Are you sure you want to reboot the remote computer?");
        power_action = proto::PowerControl::ACTION_REBOOT;
    }
    else if (action == action_reboot_safe_mode)
    {
        question = tr("Are you sure you want to reboot the remote computer in Safe Mode?");
        power_action = proto::PowerControl::ACTION_REBOOT_SAFE_MODE;
    }
    else if (action == action_logoff)
    {
        question = tr("Are you sure you want to end the user session on the remote computer?");
        power_action = proto::PowerControl::ACTION_LOGOFF;
    }
    else if (action == action_lock)
    {
        question = tr("Are you sure you want to lock the user session on the remote computer?");
        power_action = proto::PowerControl::ACTION_LOCK;
    }
    else
    {
        // Leaving here for an unknown entry matters, because power_action has no value at this
        // point.
        return;
    }

    if (QMessageBox::question(this, tr("Confirmation"), question,
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
    {
        emit powerControl(power_action);
    }
}

void DesktopPanel::onChangeResolutionAction(QAction* action)
{
    const QSize size = action->data().toSize();
    // Choosing the resolution already in use sends nothing.
    if (size == current_resolution_)
        return;

    // This is only a request: current_resolution_ keeps its value until the next setScreenList
    // brings the actual state.
    proto::Screen screen;
    screen.set_id(current_screen_id_);
    screen.mutable_resolution()->set_width(size.width());
    screen.mutable_resolution()->set_height(size.height());
    emit screenSelected(screen);
}

void DesktopPanel::onChangeScreenAction(QAction* action)
{
    // The cast yields null for an action of another type, which is then ignored.
    SelectScreenAction* screen_action = qobject_cast<SelectScreenAction*>(action);
    if (!screen_action)
        return;
    emit screenSelected(screen_action->screen());
}

void DesktopPanel::onMenuShow()
{
    // An open menu lies outside the panel, so moving into it makes the pointer leave. This flag
    // keeps leaveEvent from starting the collapse meanwhile.
    allow_hide_ = false;
}

void DesktopPanel::onMenuHide()
{
    allow_hide_ = true;

    // The check is delayed because the user may go straight from one menu to the next; the second
    // menu clears allow_hide_ again, and the check then does nothing.
    QTimer::singleShot(kMenuHideCheckMs, this, [this]()
    {
        if (!allow_hide_)
            return;

        // The pointer may have left while the menu was open, with no further leave event to come,
        // so its position is asked for directly.
        if (!rect().contains(mapFromGlobal(QCursor::pos())))
            leaving_panel_ = true;

        if (leaving_panel_ && !action_pin->isChecked() && !hide_timer_->isActive())
            hide_timer_->start(kHideTimeoutMs);
    });
}

void DesktopPanel::onShowRecordSettings()
{
    // exec() blocks until the dialog closes. Its result is not needed, since the dialog stores the
    // settings itself on OK.
    RecordSettingsDialog(this).exec();
}

void DesktopPanel::enterEvent(QEvent* event)
{
    // Coming back cancels a collapse that is still pending. The toolbar returns only if it was
    // collapsed and no menu is open, so showHidePanel is emitted just for a real change.
    leaving_panel_ = false;
    if (hide_timer_->isActive())
        hide_timer_->stop();

    if (allow_hide_ && toolbar_->isHidden())
    {
        toolbar_->show();
        frame_->hide();
        emit showHidePanel();
    }

    QFrame::enterEvent(event);
}

void DesktopPanel::leaveEvent(QEvent* event)
{
    leaving_panel_ = true;
    // A pinned panel never starts the timer here, and one already running is not restarted, so its
    // delay is not extended.
    if (allow_hide_ && !action_pin->isChecked() && !hide_timer_->isActive())
        hide_timer_->start(kHideTimeoutMs);

    QFrame::leaveEvent(event);
}

// In a normal window these buttons are hidden, as the constructor sets it up; full screen mode
// brings them in.
void DesktopPanel::showFullScreenButtons(bool show)
{
    action_minimize->setVisible(show);
    action_minimize->setEnabled(show);
    action_close->setVisible(show);
    action_close->setEnabled(show);
    close_separator_->setVisible(show);
    adjustPanelSize();
}

void DesktopPanel::adjustPanelSize()
{
    // The toolbar goes first, because the panel's own size is worked out from its contents.
    toolbar_->adjustSize();
    adjustSize();
}

void DesktopPanel::setPopupMode(QAction* action)
{
    // An action without a button on the toolbar gives null and is skipped. With InstantPopup a
    // single click opens the menu, without a separate arrow or a long press.
    if (QToolButton* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(action)))
        button->setPopupMode(QToolButton::InstantPopup);
}

} // namespace client
