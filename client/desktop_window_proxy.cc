/*
 * Delivers the session core's updates to the window through invoke(), on the user-interface
 * thread. Allocating frames is the exception: it goes straight to the factory obtained at
 * construction and never touches the window. The core can thus allocate a frame, hand it over with
 * setFrame() and announce new pictures with drawFrame().
 */
#include "client/desktop_window_proxy.h"

#include "base/desktop/frame.h"
#include "base/desktop/mouse_cursor.h"
#include "client/desktop_control_proxy.h"
#include "client/frame_factory.h"

namespace client {

// The window must not be null: it is asked for its factory right here.
DesktopWindowProxy::DesktopWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                                       DesktopWindow* desktop_window)
    : CrossThreadProxy(std::move(ui_task_runner), desktop_window),
      frame_factory_(desktop_window->frameFactory())
{
    LOG(INFO) << "Ctor";
    DCHECK(frame_factory_);
}

// Defined here, where FrameFactory is a complete type, as the unique_ptr needs to delete it.
DesktopWindowProxy::~DesktopWindowProxy()
{
    LOG(INFO) << "Dtor";
}

void DesktopWindowProxy::dettach()
{
    LOG(INFO) << "Dettach desktop window";
    // Must run on the window's thread, so no delivery can be halfway through while the target is
    // cleared.
    resetTarget();
}

void DesktopWindowProxy::showWindow(std::shared_ptr<DesktopControlProxy> desktop_control_proxy,
                                    const base::Version& peer_version)
{
    invoke(&DesktopWindow::showWindow, desktop_control_proxy, peer_version);
}

void DesktopWindowProxy::configRequired()
{
    invoke(&DesktopWindow::configRequired);
}

void DesktopWindowProxy::setCapabilities(const std::string& extensions, uint32_t video_encodings)
{
    invoke(&DesktopWindow::setCapabilities, extensions, video_encodings);
}

void DesktopWindowProxy::setScreenList(const proto::ScreenList& screen_list)
{
    invoke(&DesktopWindow::setScreenList, screen_list);
}

void DesktopWindowProxy::setCursorPosition(const proto::CursorPosition& cursor_position)
{
    invoke(&DesktopWindow::setCursorPosition, cursor_position);
}

void DesktopWindowProxy::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    invoke(&DesktopWindow::setSystemInfo, system_info);
}

void DesktopWindowProxy::setMetrics(const DesktopWindow::Metrics& metrics)
{
    invoke(&DesktopWindow::setMetrics, metrics);
}

void DesktopWindowProxy::setFrame(const base::Size& screen_size, std::shared_ptr<base::Frame> frame)
{
    // Only the pointer is copied: a queued task keeps the frame alive, and its pixels stay shared
    // with the core.
    invoke(&DesktopWindow::setFrame, screen_size, frame);
}

void DesktopWindowProxy::drawFrame()
{
    invoke(&DesktopWindow::drawFrame);
}

void DesktopWindowProxy::setMouseCursor(std::shared_ptr<base::MouseCursor> mouse_cursor)
{
    invoke(&DesktopWindow::setMouseCursor, mouse_cursor);
}

void DesktopWindowProxy::onRecordingError(const std::string& error_text)
{
    invoke(&DesktopWindow::onRecordingError, error_text);
}

std::shared_ptr<base::Frame> DesktopWindowProxy::allocateFrame(const base::Size& size)
{
    // Does not check the target, so it also works after dettach() while the proxy lives.
    return frame_factory_->allocateFrame(size);
}

} // namespace client
