#ifndef BASE_WIN_IN_PROCESS_SERVICE_MANAGER_H
#define BASE_WIN_IN_PROCESS_SERVICE_MANAGER_H

#include "base/win/service_control_manager.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace base::win {

// A service manager inside the process: it runs a service the way systemd does (service main on
// a thread of its own, controls from outside) and records every status the service reports, so
// tests can drive a service and check what it reported.
class InProcessServiceManager final : public ServiceControlManager
{
public:
    InProcessServiceManager() = default;
    ~InProcessServiceManager() override;

    // Makes the next dispatcher start fail with |error| (for example
    // ERROR_FAILED_SERVICE_CONTROLLER_CONNECT).
    void setDispatcherError(uint32_t error);
    // Makes the registration of the control handler fail.
    void setRegistrationError(uint32_t error);

    // Delivers a control on the calling thread, as the manager's own thread would; returns the
    // handler's answer, or ERROR_CALL_NOT_IMPLEMENTED when no handler is registered.
    uint32_t sendControl(uint32_t control, uint32_t event_type = 0, void* event_data = nullptr);

    // Waits until the service has reported |state|.
    void waitForState(uint32_t state);
    std::vector<ServiceStatus> statuses() const;

    // ServiceControlManager implementation.
    bool startDispatcher(std::u16string_view service_name, ServiceMainFunction service_main,
                         uint32_t* error) override;
    StatusHandle registerControlHandler(std::u16string_view service_name,
                                        ControlHandlerFunction handler, uint32_t* error) override;
    bool setStatus(StatusHandle handle, const ServiceStatus& status, uint32_t* error) override;

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    uint32_t dispatcher_error_ = 0;
    uint32_t registration_error_ = 0;
    ControlHandlerFunction handler_ = nullptr;
    int controls_in_flight_ = 0;
    bool main_returned_ = false;
    bool stopped_ = false;
    std::vector<ServiceStatus> statuses_;
};

} // namespace base::win

#endif // BASE_WIN_IN_PROCESS_SERVICE_MANAGER_H
