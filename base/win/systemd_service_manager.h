#ifndef BASE_WIN_SYSTEMD_SERVICE_MANAGER_H
#define BASE_WIN_SYSTEMD_SERVICE_MANAGER_H

#include "base/win/service_control_manager.h"
#include "base/win/session_source.h"

#include <systemd/sd-bus.h>

#include <deque>
#include <mutex>
#include <string>

namespace base::win {

// The service program in the foreground under systemd: SIGTERM and SIGINT are the stop control,
// SIGHUP the parameter-change control, logind session changes the session-change control and
// logind's sleep announcements (PrepareForSleep) the power-event control; the reported states
// become sd_notify messages (READY, STOPPING, STATUS).
class SystemdServiceManager final : public ServiceControlManager, public SessionSource::Listener
{
public:
    // An empty address is the system bus.
    explicit SystemdServiceManager(std::string bus_address = std::string());
    ~SystemdServiceManager() override = default;

    // True when systemd started this process as a service.
    static bool isStartedBySystemd();

    // ServiceControlManager implementation.
    bool startDispatcher(std::u16string_view service_name, ServiceMainFunction service_main,
                         uint32_t* error) override;
    StatusHandle registerControlHandler(std::u16string_view service_name,
                                        ControlHandlerFunction handler, uint32_t* error) override;
    bool setStatus(StatusHandle handle, const ServiceStatus& status, uint32_t* error) override;

    // SessionSource::Listener implementation.
    void onSessionEvent(SessionStatus status, SessionId session_id) override;

private:
    static int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error* error);
    ControlHandlerFunction acceptingHandler();
    void wake(char reason);

    const std::string bus_address_;
    std::mutex lock_;
    ControlHandlerFunction handler_ = nullptr;
    uint32_t controls_accepted_ = 0;
    std::deque<std::pair<SessionStatus, SessionId>> session_events_;
};

} // namespace base::win

#endif // BASE_WIN_SYSTEMD_SERVICE_MANAGER_H
