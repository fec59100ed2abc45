#ifndef CLIENT_SYSTEM_INFO_WINDOW_H
#define CLIENT_SYSTEM_INFO_WINDOW_H

#include <memory>

namespace proto::system_info {
class SystemInfo;
} // namespace proto::system_info

namespace client {

class SystemInfoControlProxy;

// The window of a system-information session as its core sees it; reached through
// SystemInfoWindowProxy on the user-interface thread.
class SystemInfoWindow
{
public:
    virtual ~SystemInfoWindow() = default;

    // The session runs; |control_proxy| is null when the window lives inside a desktop session.
    virtual void start(std::shared_ptr<SystemInfoControlProxy> control_proxy) = 0;
    virtual void setSystemInfo(const proto::system_info::SystemInfo& system_info) = 0;
};

} // namespace client

#endif // CLIENT_SYSTEM_INFO_WINDOW_H
