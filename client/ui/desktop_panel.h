/*
 * Gives the desktop window a control strip. Facts about the remote session go in through setters
 * such as setScreenList() and enablePowerControl(), and the user's choices come out as signals.
 * The action pointers are public, so a caller can trigger, query or check a command directly. Some
 * signals carry no value, and the receiver then reads the new state back from the getters.
 */
#ifndef CLIENT_UI_DESKTOP_PANEL_H
#define CLIENT_UI_DESKTOP_PANEL_H

#include "client/ui/client_settings.h"
#include "proto/common.pb.h"
#include "proto/desktop_extensions.pb.h"
#include "proto/desktop_session.pb.h"

#include <QFrame>
#include <QSize>

class QAction;
class QActionGroup;
class QMenu;
class QTimer;
class QToolBar;

namespace client {

// The toolbar floating over the top edge of the desktop window. Every command becomes a signal;
// it collapses to a thin strip a second after the mouse left it and comes back when it enters.
class DesktopPanel final : public QFrame
{
    Q_OBJECT

public:
    // Sum of Qt's codes: Ctrl 0x04000000 + Alt 0x08000000 + Delete 0x01000007 = 0x0D000007.
    static constexpr int kCtrlAltDel = 0x0D000007; // Ctrl+Alt+Delete as a Qt key sequence.

    DesktopPanel(proto::SessionType session_type, QWidget* parent);
    ~DesktopPanel() final;

    void setScreenList(const proto::ScreenList& screen_list);
    void enablePowerControl(bool enable);
    void enableRemoteUpdate(bool enable);
    void enableScreenSelect(bool enable);
    void enableTextChat(bool enable);
    void startRecording(bool enable);

    // Percent, or -1 for fit to window.
    int scale() const { return scale_; }
    bool autoScrolling() const;
    bool sendKeyCombinations() const;
    bool isPinned() const;
    bool isRecording() const { return is_recording_; }

    QToolBar* toolBar() const { return toolbar_; }
    QMenu* screensMenu() const { return screens_menu_; }

    // None of these pointers has a default initializer, so the constructor must set each one
    // before anything reads it.
    QAction* action_pin;
    QAction* action_settings;
    QAction* action_monitors;
    QAction* action_autosize;
    QAction* action_fullscreen;
    QAction* action_autoscroll;
    QAction* action_cad;
    QAction* action_menu;
    QAction* action_screenshot;
    QAction* action_file_transfer;
    QAction* action_send_key_combinations;
    QAction* action_power_control;
    QAction* action_shutdown;
    QAction* action_reboot;
    QAction* action_logoff;
    QAction* action_lock;
    QAction* action_update;
    QAction* action_system_info;
    QAction* action_close;
    QAction* action_scale100;
    QAction* action_scale90;
    QAction* action_scale80;
    QAction* action_scale70;
    QAction* action_scale60;
    QAction* action_scale50;
    // While this is checked, scale() returns -1. Unchecking it goes back to the chosen percentage,
    // for example 80.
    QAction* action_fit_window;
    QAction* action_minimize;
    QAction* action_statistics;
    QAction* action_reboot_safe_mode;
    QAction* action_paste_clipboard_as_keystrokes;
    QAction* action_text_chat;
    QAction* action_recording_settings;
    QAction* action_start_recording;

signals:
    void pasteAsKeystrokes();
    void keyCombination(int key_secuence);
    void switchToFullscreen(bool fullscreen);
    void switchToAutosize();
    void settingsButton();
    // Also used for a resolution choice: picking 1280x720 while screen 10 is shown emits id 10
    // with that size. The full desktop is sent as id -1. The argument is a reference, so a
    // receiver that keeps it must copy it.
    void screenSelected(const proto::Screen& screen);
    // Carries no value; receivers call scale(), which may return -1.
    void scaleChanged();
    void autoScrollChanged(bool enabled);
    void keyCombinationsChanged(bool enabled);
    void takeScreenshot();
    void startSession(proto::SessionType session_type);
    void powerControl(proto::PowerControl::Action action);
    void startRemoteUpdate();
    void startSystemInfo();
    void startStatistics();
    void minimizeSession();
    void closeSession();
    void showHidePanel();
    void recordingStateChanged(bool enable);

private slots:
    void onHideTimer();
    void onFullscreenButton(bool checked);
    void onAutosizeButton();
    void onCtrlAltDel();
    void onPowerControl(QAction* action);
    void onChangeResolutionAction(QAction* action);
    void onChangeScreenAction(QAction* action);
    void onMenuShow();
    void onMenuHide();
    void onShowRecordSettings();

protected:
    // The parameter type must match the QWidget virtual exactly. With final, a mismatch fails to
    // compile instead of quietly adding an unrelated overload.
    void enterEvent(QEvent* event) final;
    void leaveEvent(QEvent* event) final;

private:
    void createActions();
    void createAdditionalMenu();
    void showFullScreenButtons(bool show);
    void adjustPanelSize();
    void setPopupMode(QAction* action);

    const proto::SessionType session_type_;
    bool is_recording_ = false;
    QSize current_resolution_{ -1, -1 };
    // An id, not an index; -1 is also the id of the full desktop.
    int64_t current_screen_id_ = -1;
    int screen_count_ = 0;
    ClientSettings settings_;

    QToolBar* toolbar_ = nullptr;
    QFrame* frame_ = nullptr;
    QAction* close_separator_ = nullptr;

    QMenu* power_menu_ = nullptr;
    QMenu* additional_menu_ = nullptr;
    QMenu* scale_menu_ = nullptr;
    QActionGroup* scale_group_ = nullptr;
    QMenu* screens_menu_ = nullptr;
    QActionGroup* screens_group_ = nullptr;

    QTimer* hide_timer_ = nullptr;
    bool allow_hide_ = true;
    bool leaving_panel_ = true;
    // Value before stored settings are applied; with empty settings a new panel ends up at -1.
    int scale_ = 100;
};

} // namespace client

#endif // CLIENT_UI_DESKTOP_PANEL_H
