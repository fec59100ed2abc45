/*
 * Passes system-information requests from the window to the session core on the IO thread, using
 * the base's invoke() and the runner given at construction.
 */
#include "client/system_info_control_proxy.h"

#include "proto/system_info.pb.h"

namespace client {

SystemInfoControlProxy::SystemInfoControlProxy(std::shared_ptr<base::TaskRunner> io_task_runner,
                                               SystemInfoControl* system_info_control)
    : CrossThreadProxy(std::move(io_task_runner), system_info_control)
{
    LOG(INFO) << "Ctor";
}

SystemInfoControlProxy::~SystemInfoControlProxy()
{
    LOG(INFO) << "Dtor";
}

void SystemInfoControlProxy::dettach()
{
    LOG(INFO) << "Dettach system info control";
    // From here on requests have no target, including those posted earlier but not yet run.
    resetTarget();
}

void SystemInfoControlProxy::onSystemInfoRequest(
    const proto::system_info::SystemInfoRequest& request)
{
    invoke(&SystemInfoControl::onSystemInfoRequest, request);
}

} // namespace client
