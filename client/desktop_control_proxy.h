#ifndef CLIENT_DESKTOP_CONTROL_PROXY_H
#define CLIENT_DESKTOP_CONTROL_PROXY_H

#include "client/cross_thread_proxy.h"
#include "client/desktop_control.h"

namespace client {

// Carries the desktop window's calls to its session core on the IO thread. Calls after dettach()
// (made by the core first thing in its destructor) are dropped.
class DesktopControlProxy final : public CrossThreadProxy<DesktopControlProxy, DesktopControl>
{
public:
    // Created by the core on the IO thread with that thread's runner; always through make_shared.
    DesktopControlProxy(std::shared_ptr<base::TaskRunner> io_task_runner,
                        DesktopControl* desktop_control);
    ~DesktopControlProxy();

    // On the IO thread.
    void dettach();

    void setDesktopConfig(const proto::DesktopConfig& config);
    void setCurrentScreen(const proto::Screen& screen);
    void setPreferredSize(int32_t width, int32_t height);
    void setVideoRecording(bool enable, const std::filesystem::path& file_path);
    void onKeyEvent(const proto::KeyEvent& event);
    void onTextEvent(const proto::TextEvent& event);
    void onMouseEvent(const proto::MouseEvent& event);
    void onPowerControl(proto::PowerControl::Action action);
    void onRemoteUpdate();
    void onSystemInfoRequest(const proto::system_info::SystemInfoRequest& request);
    void onMetricsRequest();
};

} // namespace client

#endif // CLIENT_DESKTOP_CONTROL_PROXY_H
