#ifndef BASE_WIN_SERVICE_CONTROL_MANAGER_H
#define BASE_WIN_SERVICE_CONTROL_MANAGER_H

#include <cstdint>
#include <string_view>

namespace base::win {

// Service states, controls and results with the values the service framework reports and
// answers.
constexpr uint32_t SERVICE_STOPPED = 1;
constexpr uint32_t SERVICE_START_PENDING = 2;
constexpr uint32_t SERVICE_STOP_PENDING = 3;
constexpr uint32_t SERVICE_RUNNING = 4;

constexpr uint32_t SERVICE_CONTROL_STOP = 1;
constexpr uint32_t SERVICE_CONTROL_PAUSE = 2;
constexpr uint32_t SERVICE_CONTROL_CONTINUE = 3;
constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
constexpr uint32_t SERVICE_CONTROL_SHUTDOWN = 5;
constexpr uint32_t SERVICE_CONTROL_PARAMCHANGE = 6;
constexpr uint32_t SERVICE_CONTROL_POWEREVENT = 13;
constexpr uint32_t SERVICE_CONTROL_SESSIONCHANGE = 14;

constexpr uint32_t SERVICE_ACCEPT_STOP = 0x1;
constexpr uint32_t SERVICE_ACCEPT_SHUTDOWN = 0x4;
constexpr uint32_t SERVICE_ACCEPT_POWEREVENT = 0x40;
constexpr uint32_t SERVICE_ACCEPT_SESSIONCHANGE = 0x80;

constexpr uint32_t SERVICE_WIN32 = 0x30;

constexpr uint32_t NO_ERROR = 0;
constexpr uint32_t ERROR_CALL_NOT_IMPLEMENTED = 120;
// The process was not started by the service manager.
constexpr uint32_t ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
// The service ended by an error of its own (it could not start).
constexpr uint32_t ERROR_SERVICE_SPECIFIC_ERROR = 1066;

// Power events of a power-event control.
constexpr uint32_t PBT_APMSUSPEND = 0x4;
constexpr uint32_t PBT_APMRESUMEAUTOMATIC = 0x12;

struct ServiceStatus
{
    uint32_t service_type = 0;
    uint32_t current_state = 0;
    uint32_t controls_accepted = 0;
    uint32_t win32_exit_code = 0;
    uint32_t service_specific_exit_code = 0;
    uint32_t check_point = 0;
    uint32_t wait_hint = 0;
};

// Event data of a session-change control.
struct SessionNotification
{
    uint32_t size = sizeof(SessionNotification);
    uint32_t session_id = 0;
};

using StatusHandle = void*;
using ServiceMainFunction = void (*)();
using ControlHandlerFunction = uint32_t (*)(uint32_t control, uint32_t event_type,
                                            void* event_data, void* context);

// The supervisor that runs a service program and delivers its controls. The process has one:
// systemd for the installed service, an in-process manager in tests.
class ServiceControlManager
{
public:
    virtual ~ServiceControlManager() = default;

    // Runs until the service reports SERVICE_STOPPED; calls |service_main| on a thread of its own
    // and delivers controls on the calling thread. False with |error| set when it cannot run
    // (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT: the process was not started as a service).
    virtual bool startDispatcher(std::u16string_view service_name, ServiceMainFunction service_main,
                                 uint32_t* error) = 0;
    // Null with |error| set on failure.
    virtual StatusHandle registerControlHandler(std::u16string_view service_name,
                                                ControlHandlerFunction handler,
                                                uint32_t* error) = 0;
    virtual bool setStatus(StatusHandle handle, const ServiceStatus& status, uint32_t* error) = 0;

    // The manager of the process: the one installed for tests, else systemd.
    static ServiceControlManager* current();
    // |manager| is not owned and must outlive every service that runs while it is installed;
    // null restores the default.
    static void setCurrentForTesting(ServiceControlManager* manager);
};

} // namespace base::win

#endif // BASE_WIN_SERVICE_CONTROL_MANAGER_H
