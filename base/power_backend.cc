/*
 * Carries out power actions or merely records them. LogindPowerBackend opens a bus connection for
 * each request, turns the action into one method call on the login manager, and closes the
 * connection again. Shutdown and reboot concern the whole machine, while logoff and lock first
 * need the session id of the calling process. Failures come back as false with a readable reason
 * built by errorText(). RecordingPowerBackend only appends to a list under a lock.
 */
#include "base/power_backend.h"

#include "base/logging.h"
#include "base/system_bus.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>

#include <cstdlib>
#include <cstring>

namespace base {

namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";

// Picks the most telling text: a missing service first, then the bus error's name and message,
// then the errno text. The error number may have either sign, so -2 and 2 both read "No such file
// or directory". A null bus_error goes straight to the errno text.
std::string errorText(int error, const sd_bus_error* bus_error)
{
    if (sd_bus_error_has_name(bus_error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
        sd_bus_error_has_name(bus_error, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
    {
        return "the login manager (logind) is not running";
    }

    if (bus_error && sd_bus_error_is_set(bus_error))
        return std::string(bus_error->name) + ": " + (bus_error->message ? bus_error->message : "");
    return strerror(error < 0 ? -error : error);
}

} // namespace

// static
const char* PowerBackend::actionName(Action action)
{
    switch (action)
    {
        case Action::SHUTDOWN: return "shutdown";
        case Action::REBOOT: return "reboot";
        case Action::LOGOFF: return "logoff";
        case Action::LOCK: return "lock";
    }
    return "unknown";
}

// Always succeeds, so the error text is left untouched.
bool RecordingPowerBackend::perform(Action action, std::string* /* error */)
{
    LOG(INFO) << "Power action recorded, not carried out: " << actionName(action);
    std::lock_guard lock(lock_);
    actions_.push_back(action);
    return true;
}

std::vector<PowerBackend::Action> RecordingPowerBackend::actions() const
{
    // The copy is made under the lock, so the caller's list is unaffected by later requests.
    std::lock_guard lock(lock_);
    return actions_;
}

LogindPowerBackend::LogindPowerBackend(std::string bus_address)
    : bus_address_(std::move(bus_address))
{
    // Nothing.
}

// The error pointer must not be null, as each failure path writes through it.
bool LogindPowerBackend::perform(Action action, std::string* error)
{
    sd_bus* bus = nullptr;
    int result = openSystemBus(bus_address_, &bus);
    if (result < 0)
    {
        *error = "no system bus, so no login manager (logind): " + errorText(result, nullptr);
        return false;
    }

    // Must start out empty, because it is read and freed below even if the call did not fill it.
    sd_bus_error bus_error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;

    switch (action)
    {
        case Action::SHUTDOWN:
        case Action::REBOOT:
            // Not interactive: nobody is asked, applications are closed.
            result = sd_bus_call_method(bus, kService, kPath, kManager,
                                        action == Action::SHUTDOWN ? "PowerOff" : "Reboot",
                                        &bus_error, &reply, "b", 0);
            break;

        case Action::LOGOFF:
        case Action::LOCK:
        {
            // A process the service started in a session lies outside the session's control
            // group; it is told its session in XDG_SESSION_ID instead.
            std::string session;
            char* own_session = nullptr;
            // 0 stands for the calling process. The string is allocated by the library and belongs
            // to the caller, hence the copy and free().
            if (sd_pid_get_session(0, &own_session) >= 0)
            {
                session = own_session;
                free(own_session);
            }
            else if (const char* variable = getenv("XDG_SESSION_ID"); variable && *variable)
            {
                session = variable;
            }
            // Ends before any call is made, so there is no reply or bus error to free, only the
            // connection.
            if (session.empty())
            {
                *error = "the process belongs to no login session";
                sd_bus_unref(bus);
                return false;
            }
            result = sd_bus_call_method(bus, kService, kPath, kManager,
                                        action == Action::LOGOFF ? "TerminateSession" : "LockSession",
                                        &bus_error, &reply, "s", session.c_str());
            break;
        }
    }

    // The text must be taken before the bus error is freed below. On failure the reply is still
    // null, which the unref accepts.
    if (result < 0)
        *error = errorText(result, &bus_error);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&bus_error);
    sd_bus_flush_close_unref(bus);
    return result >= 0;
}

} // namespace base
