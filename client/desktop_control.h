#ifndef CLIENT_DESKTOP_CONTROL_H
#define CLIENT_DESKTOP_CONTROL_H

#include "proto/desktop_extensions.pb.h"
#include "proto/desktop_session.pb.h"
#include "proto/system_info.pb.h"

#include <cstdint>
#include <filesystem>

namespace client {

// What the desktop window asks of its session core; called through DesktopControlProxy, so every
// operation runs on the IO thread.
class DesktopControl
{
public:
    virtual ~DesktopControl() = default;

    virtual void setDesktopConfig(const proto::DesktopConfig& config) = 0;
    virtual void setCurrentScreen(const proto::Screen& screen) = 0;
    virtual void setPreferredSize(int32_t width, int32_t height) = 0;
    // Records the session into |file_path| (a folder) while |enable| holds.
    virtual void setVideoRecording(bool enable, const std::filesystem::path& file_path) = 0;
    virtual void onKeyEvent(const proto::KeyEvent& event) = 0;
    virtual void onTextEvent(const proto::TextEvent& event) = 0;
    virtual void onMouseEvent(const proto::MouseEvent& event) = 0;
    virtual void onPowerControl(proto::PowerControl::Action action) = 0;
    virtual void onRemoteUpdate() = 0;
    virtual void onSystemInfoRequest(const proto::system_info::SystemInfoRequest& request) = 0;
    // Answered with DesktopWindow::setMetrics.
    virtual void onMetricsRequest() = 0;
};

} // namespace client

#endif // CLIENT_DESKTOP_CONTROL_H
