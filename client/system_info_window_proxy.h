#ifndef CLIENT_SYSTEM_INFO_WINDOW_PROXY_H
#define CLIENT_SYSTEM_INFO_WINDOW_PROXY_H

#include "client/cross_thread_proxy.h"
#include "client/system_info_window.h"

namespace client {

// Carries the session core's start and replies to the window on the user-interface thread.
// Calls after dettach() (the window is gone) are dropped.
class SystemInfoWindowProxy final
    : public CrossThreadProxy<SystemInfoWindowProxy, SystemInfoWindow>
{
public:
    // Created on the window's thread with its runner; always through make_shared.
    SystemInfoWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                          SystemInfoWindow* system_info_window);
    ~SystemInfoWindowProxy();

    // On the window's thread, first thing in the window's destructor.
    void dettach();

    void start(std::shared_ptr<SystemInfoControlProxy> control_proxy);
    void setSystemInfo(const proto::system_info::SystemInfo& system_info);
};

} // namespace client

#endif // CLIENT_SYSTEM_INFO_WINDOW_PROXY_H
