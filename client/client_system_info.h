#ifndef CLIENT_CLIENT_SYSTEM_INFO_H
#define CLIENT_CLIENT_SYSTEM_INFO_H

#include "client/client.h"
#include "client/system_info_control.h"

#include <memory>

namespace client {

class SystemInfoControlProxy;
class SystemInfoWindowProxy;

// The core of a system-information session: each request of the window goes out as one message,
// each message of the host is one report handed to the window, which routes it by its footer.
// Keeps no record of outstanding requests, so any number may be in flight.
class ClientSystemInfo final
    : public Client,
      public SystemInfoControl
{
public:
    explicit ClientSystemInfo(std::shared_ptr<base::TaskRunner> io_task_runner);
    ~ClientSystemInfo() final;

    // Before the session starts.
    void setSystemInfoWindow(std::shared_ptr<SystemInfoWindowProxy> system_info_window_proxy);

    // SystemInfoControl implementation.
    void onSystemInfoRequest(const proto::system_info::SystemInfoRequest& request) final;

protected:
    // Client implementation.
    void onSessionStarted(const base::Version& peer_version) final;

    // base::NetworkChannel::Listener implementation.
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onMessageWritten(size_t pending) final {}

private:
    std::shared_ptr<SystemInfoControlProxy> system_info_control_proxy_;
    std::shared_ptr<SystemInfoWindowProxy> system_info_window_proxy_;
};

} // namespace client

#endif // CLIENT_CLIENT_SYSTEM_INFO_H
