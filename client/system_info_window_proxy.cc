/*
 * Hands the session core's start and system information to the window through the base's invoke,
 * which takes the method of SystemInfoWindow to call and its argument.
 */
#include "client/system_info_window_proxy.h"

#include "client/system_info_control_proxy.h"
#include "proto/system_info.pb.h"

namespace client {

SystemInfoWindowProxy::SystemInfoWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                                             SystemInfoWindow* system_info_window)
    : CrossThreadProxy(std::move(ui_task_runner), system_info_window)
{
    LOG(INFO) << "Ctor";
}

SystemInfoWindowProxy::~SystemInfoWindowProxy()
{
    LOG(INFO) << "Dtor";
}

void SystemInfoWindowProxy::dettach()
{
    LOG(INFO) << "Dettach system info window";
    // Drops the window as the target, so a core that still shares this proxy can keep calling it.
    resetTarget();
}

void SystemInfoWindowProxy::start(std::shared_ptr<SystemInfoControlProxy> control_proxy)
{
    invoke(&SystemInfoWindow::start, control_proxy);
}

void SystemInfoWindowProxy::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    invoke(&SystemInfoWindow::setSystemInfo, system_info);
}

} // namespace client
