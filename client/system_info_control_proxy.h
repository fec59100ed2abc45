#ifndef CLIENT_SYSTEM_INFO_CONTROL_PROXY_H
#define CLIENT_SYSTEM_INFO_CONTROL_PROXY_H

#include "client/cross_thread_proxy.h"
#include "client/system_info_control.h"

namespace client {

// Carries the window's requests to the session core on the IO thread. Requests after dettach()
// (the core is gone) are dropped.
class SystemInfoControlProxy final
    : public CrossThreadProxy<SystemInfoControlProxy, SystemInfoControl>
{
public:
    // Created on the IO thread with its runner; always through make_shared.
    SystemInfoControlProxy(std::shared_ptr<base::TaskRunner> io_task_runner,
                           SystemInfoControl* system_info_control);
    ~SystemInfoControlProxy();

    // On the IO thread, by the core's destructor.
    void dettach();

    void onSystemInfoRequest(const proto::system_info::SystemInfoRequest& request);
};

} // namespace client

#endif // CLIENT_SYSTEM_INFO_CONTROL_PROXY_H
