/*
 * Forwards each request of the window to the session core by handing invoke() a DesktopControl
 * member pointer and the arguments. The core sees the calls on the IO thread until dettach()
 * clears the target.
 */
#include "client/desktop_control_proxy.h"

namespace client {

DesktopControlProxy::DesktopControlProxy(std::shared_ptr<base::TaskRunner> io_task_runner,
                                         DesktopControl* desktop_control)
    : CrossThreadProxy(std::move(io_task_runner), desktop_control)
{
    LOG(INFO) << "Ctor";
}

// A posted task shares ownership of the proxy, so the last reference may go on either thread.
DesktopControlProxy::~DesktopControlProxy()
{
    LOG(INFO) << "Dtor";
}

void DesktopControlProxy::dettach()
{
    LOG(INFO) << "Dettach desktop control";
    // Tasks already queued still run, but find a null target and do nothing.
    resetTarget();
}

void DesktopControlProxy::setDesktopConfig(const proto::DesktopConfig& config)
{
    invoke(&DesktopControl::setDesktopConfig, config);
}

void DesktopControlProxy::setCurrentScreen(const proto::Screen& screen)
{
    invoke(&DesktopControl::setCurrentScreen, screen);
}

void DesktopControlProxy::setPreferredSize(int32_t width, int32_t height)
{
    // From the window's thread, 1920 and 1080 are copied into a task; on the IO thread invoke()
    // runs again and calls the core.
    invoke(&DesktopControl::setPreferredSize, width, height);
}

void DesktopControlProxy::setVideoRecording(bool enable, const std::filesystem::path& file_path)
{
    // The path is copied into the task, so the caller's object may die first.
    invoke(&DesktopControl::setVideoRecording, enable, file_path);
}

void DesktopControlProxy::onKeyEvent(const proto::KeyEvent& event)
{
    invoke(&DesktopControl::onKeyEvent, event);
}

void DesktopControlProxy::onTextEvent(const proto::TextEvent& event)
{
    invoke(&DesktopControl::onTextEvent, event);
}

void DesktopControlProxy::onMouseEvent(const proto::MouseEvent& event)
{
    invoke(&DesktopControl::onMouseEvent, event);
}

void DesktopControlProxy::onPowerControl(proto::PowerControl::Action action)
{
    invoke(&DesktopControl::onPowerControl, action);
}

void DesktopControlProxy::onRemoteUpdate()
{
    invoke(&DesktopControl::onRemoteUpdate);
}

void DesktopControlProxy::onSystemInfoRequest(const proto::system_info::SystemInfoRequest& request)
{
    invoke(&DesktopControl::onSystemInfoRequest, request);
}

void DesktopControlProxy::onMetricsRequest()
{
    invoke(&DesktopControl::onMetricsRequest);
}

} // namespace client
