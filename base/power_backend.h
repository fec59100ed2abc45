#ifndef BASE_POWER_BACKEND_H
#define BASE_POWER_BACKEND_H

#include <mutex>
#include <string>
#include <vector>

namespace base {

// Carries out power actions for the power controller. The installed programs use the system's
// login manager; development runs and tests record the request, so that nothing ever powers off,
// restarts, locks or logs off the machine they run on.
class PowerBackend
{
public:
    enum class Action { SHUTDOWN, REBOOT, LOGOFF, LOCK };

    virtual ~PowerBackend() = default;

    // True when the action was accepted. On failure |error| gets the reason.
    virtual bool perform(Action action, std::string* error) = 0;

    static const char* actionName(Action action);
};

// Keeps every request and reports it done.
class RecordingPowerBackend final : public PowerBackend
{
public:
    bool perform(Action action, std::string* error) override;
    std::vector<Action> actions() const;

private:
    mutable std::mutex lock_;
    std::vector<Action> actions_;
};

// systemd-logind over D-Bus: PowerOff, Reboot, and TerminateSession and LockSession for the
// session of the calling process.
class LogindPowerBackend final : public PowerBackend
{
public:
    // An empty address is the system bus.
    explicit LogindPowerBackend(std::string bus_address = std::string());
    bool perform(Action action, std::string* error) override;

private:
    const std::string bus_address_;
};

} // namespace base

#endif // BASE_POWER_BACKEND_H
