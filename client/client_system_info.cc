/*
 * Passes system information requests from the window to the host and the host's reports back to
 * the window. The window gets the control proxy when the session starts and sends its requests
 * through it.
 */
#include "client/client_system_info.h"

#include "base/logging.h"
#include "client/system_info_control_proxy.h"
#include "client/system_info_window_proxy.h"
#include "proto/system_info.pb.h"

namespace client {

// The base class is initialised first and takes a copy, so the runner can be moved into the proxy
// afterwards.
ClientSystemInfo::ClientSystemInfo(std::shared_ptr<base::TaskRunner> io_task_runner)
    : Client(io_task_runner),
      system_info_control_proxy_(
          std::make_shared<SystemInfoControlProxy>(std::move(io_task_runner), this))
{
    LOG(INFO) << "Ctor";
}

ClientSystemInfo::~ClientSystemInfo()
{
    LOG(INFO) << "Dtor";
    // The window shares ownership of this proxy and may keep it longer, so it is detached before
    // this object's own reference is dropped.
    system_info_control_proxy_->dettach();
    system_info_control_proxy_.reset();
    system_info_window_proxy_.reset();
}

void ClientSystemInfo::setSystemInfoWindow(
    std::shared_ptr<SystemInfoWindowProxy> system_info_window_proxy)
{
    system_info_window_proxy_ = std::move(system_info_window_proxy);
}

void ClientSystemInfo::onSystemInfoRequest(const proto::system_info::SystemInfoRequest& request)
{
    sendMessage(request);
}

void ClientSystemInfo::onSessionStarted(const base::Version& /* peer_version */)
{
    LOG(INFO) << "System info session started";
    if (system_info_window_proxy_)
        system_info_window_proxy_->start(system_info_control_proxy_);
}

void ClientSystemInfo::onMessageReceived(const base::ByteArray& buffer)
{
    proto::system_info::SystemInfo system_info;
    // A message that does not parse is dropped without ending the session; later reports are still
    // delivered.
    if (!system_info.ParseFromArray(buffer.data(), static_cast<int>(buffer.size())))
    {
        LOG(WARNING) << "Unable to parse system info";
        return;
    }

    if (system_info_window_proxy_)
        system_info_window_proxy_->setSystemInfo(system_info);
}

} // namespace client
