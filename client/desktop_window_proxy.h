#ifndef CLIENT_DESKTOP_WINDOW_PROXY_H
#define CLIENT_DESKTOP_WINDOW_PROXY_H

#include "client/cross_thread_proxy.h"
#include "client/desktop_window.h"

namespace client {

// Carries the session core's calls to its desktop window on the user-interface thread. Frames are
// allocated directly on the caller's thread by the window's factory, taken at construction.
// Calls after dettach() (made by the window first thing in its destructor) are dropped.
class DesktopWindowProxy final : public CrossThreadProxy<DesktopWindowProxy, DesktopWindow>
{
public:
    // Created by the window on its thread with that thread's runner; always through make_shared.
    DesktopWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                       DesktopWindow* desktop_window);
    ~DesktopWindowProxy();

    // On the window's thread.
    void dettach();

    void showWindow(std::shared_ptr<DesktopControlProxy> desktop_control_proxy,
                    const base::Version& peer_version);
    void configRequired();
    void setCapabilities(const std::string& extensions, uint32_t video_encodings);
    void setScreenList(const proto::ScreenList& screen_list);
    void setCursorPosition(const proto::CursorPosition& cursor_position);
    void setSystemInfo(const proto::system_info::SystemInfo& system_info);
    void setMetrics(const DesktopWindow::Metrics& metrics);
    void setFrame(const base::Size& screen_size, std::shared_ptr<base::Frame> frame);
    void drawFrame();
    void setMouseCursor(std::shared_ptr<base::MouseCursor> mouse_cursor);
    void onRecordingError(const std::string& error_text);

    // Any thread. Empty when the size cannot be allocated.
    std::shared_ptr<base::Frame> allocateFrame(const base::Size& size);

private:
    std::unique_ptr<FrameFactory> frame_factory_;
};

} // namespace client

#endif // CLIENT_DESKTOP_WINDOW_PROXY_H
