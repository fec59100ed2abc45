/*
 * Passes calls on to the attached session and silently drops them when none is attached or a flag
 * forbids them. Capture, screen selection, configuration and clipboard calls need the session
 * unpaused; key and text input also needs the keyboard unlocked, and mouse input the mouse
 * unlocked. Nothing dropped is queued, so a caller has to repeat it after attachment or
 * resumption.
 */
#include "host/desktop_session_proxy.h"

#include "base/logging.h"

namespace host {

DesktopSessionProxy::DesktopSessionProxy() = default;

DesktopSessionProxy::~DesktopSessionProxy() = default;

void DesktopSessionProxy::attachAndStart(DesktopSession* desktop_session)
{
    LOG(INFO) << "Desktop session attach";
    // Stored before start(): a callback raised inside start() already finds it attached.
    desktop_session_ = desktop_session;
    if (desktop_session_)
        desktop_session_->start();
}

void DesktopSessionProxy::stopAndDettach()
{
    LOG(INFO) << "Desktop session dettach";
    // A second detach, or one before any attachment, ends here, so stop() runs once per
    // attachment.
    if (!desktop_session_)
        return;

    // The pointer is cleared only after stop() returns, so a call raised inside stop() still finds
    // the session attached.
    desktop_session_->stop();
    desktop_session_ = nullptr;
}

void DesktopSessionProxy::control(DesktopSession::Control action)
{
    // Attachment is the only condition: LOCK, for example, goes through even while paused.
    if (desktop_session_)
        desktop_session_->control(action);
}

void DesktopSessionProxy::configure(const DesktopSession::Config& config)
{
    if (desktop_session_ && !is_paused_)
        desktop_session_->configure(config);
}

void DesktopSessionProxy::selectScreen(const proto::Screen& screen)
{
    if (desktop_session_ && !is_paused_)
        desktop_session_->selectScreen(screen);
}

void DesktopSessionProxy::captureScreen()
{
    if (desktop_session_ && !is_paused_)
        desktop_session_->captureScreen();
}

void DesktopSessionProxy::repeatCapture()
{
    if (desktop_session_ && !is_paused_)
        desktop_session_->repeatCapture();
}

void DesktopSessionProxy::injectKeyEvent(const proto::KeyEvent& event)
{
    if (desktop_session_ && !is_keyboard_locked_ && !is_paused_)
        desktop_session_->injectKeyEvent(event);
}

void DesktopSessionProxy::injectTextEvent(const proto::TextEvent& event)
{
    if (desktop_session_ && !is_keyboard_locked_ && !is_paused_)
        desktop_session_->injectTextEvent(event);
}

void DesktopSessionProxy::injectMouseEvent(const proto::MouseEvent& event)
{
    if (desktop_session_ && !is_mouse_locked_ && !is_paused_)
        desktop_session_->injectMouseEvent(event);
}

void DesktopSessionProxy::injectClipboardEvent(const proto::ClipboardEvent& event)
{
    if (desktop_session_ && !is_paused_)
        desktop_session_->injectClipboardEvent(event);
}

void DesktopSessionProxy::setPaused(bool enable)
{
    // Set before control(), so a call raised from inside it already sees the new state.
    is_paused_ = enable;
    if (desktop_session_)
    {
        desktop_session_->control(enable ? DesktopSession::Control::DISABLE
                                         : DesktopSession::Control::ENABLE);
    }
}

} // namespace host
