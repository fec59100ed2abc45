#ifndef HOST_DESKTOP_SESSION_PROXY_H
#define HOST_DESKTOP_SESSION_PROXY_H

#include "base/memory/local_memory.h"
#include "host/desktop_session.h"

namespace host {

// The one door to a session's desktop that the user session and all its desktop clients share.
// Forwards to whatever desktop session the manager has attached, drops calls while none is, and
// holds the pause and lock flags of the host's user interface. Service thread only.
class DesktopSessionProxy : public base::enable_local_shared_from_this<DesktopSessionProxy>
{
public:
    DesktopSessionProxy();
    ~DesktopSessionProxy();

    DesktopSessionProxy(const DesktopSessionProxy&) = delete;
    DesktopSessionProxy& operator=(const DesktopSessionProxy&) = delete;

    // The manager only. |desktop_session| is owned by the manager and outlives its attachment.
    void attachAndStart(DesktopSession* desktop_session);
    void stopAndDettach();

    void control(DesktopSession::Control action);
    void configure(const DesktopSession::Config& config);
    void selectScreen(const proto::Screen& screen);
    void captureScreen();
    void repeatCapture();
    void injectKeyEvent(const proto::KeyEvent& event);
    void injectTextEvent(const proto::TextEvent& event);
    void injectMouseEvent(const proto::MouseEvent& event);
    void injectClipboardEvent(const proto::ClipboardEvent& event);

    void setPaused(bool enable);
    void setMouseLock(bool enable) { is_mouse_locked_ = enable; }
    void setKeyboardLock(bool enable) { is_keyboard_locked_ = enable; }

    bool isPaused() const { return is_paused_; }
    bool isMouseLocked() const { return is_mouse_locked_; }
    bool isKeyboardLocked() const { return is_keyboard_locked_; }
    bool isAttached() const { return desktop_session_ != nullptr; }

private:
    DesktopSession* desktop_session_ = nullptr;
    bool is_mouse_locked_ = false;
    bool is_keyboard_locked_ = false;
    bool is_paused_ = false;
};

} // namespace host

#endif // HOST_DESKTOP_SESSION_PROXY_H
