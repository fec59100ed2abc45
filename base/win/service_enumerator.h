#ifndef BASE_WIN_SERVICE_ENUMERATOR_H
#define BASE_WIN_SERVICE_ENUMERATOR_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace base::win {

// A snapshot of the services or the drivers of the computer, walked by index.
// Services are the systemd service units: their unit files (name, unit name as display name,
// Description=, program, user, and the start type that "systemctl is-enabled" decides from the
// links of every unit folder) joined with the state systemd reports over the system bus (stopped
// when systemd does not run). Drivers are the kernel's modules: the loaded ones (/proc/modules,
// /sys/module) and those built into the kernel, described by their .modinfo.
class ServiceEnumerator
{
public:
    enum class Type { SERVICES, DRIVERS };

    // The states and start types of the service control manager.
    enum State : uint32_t
    {
        STATE_UNKNOWN = 0,
        STATE_STOPPED = 1,
        STATE_START_PENDING = 2,
        STATE_STOP_PENDING = 3,
        STATE_RUNNING = 4,
        STATE_CONTINUE_PENDING = 5,
        STATE_PAUSE_PENDING = 6,
        STATE_PAUSED = 7,
    };

    enum StartType : uint32_t
    {
        START_BOOT = 0,
        START_SYSTEM = 1,
        START_AUTO = 2,
        START_DEMAND = 3,
        START_DISABLED = 4,
        START_UNKNOWN = 0xFFFFFFFF,
    };

    struct Entry
    {
        std::string name;
        std::string display_name;
        std::string description;
        State state = STATE_UNKNOWN;
        StartType start_type = START_UNKNOWN;
        std::string binary_path;
        std::string start_name;
    };

    // Runtime states by unit name, as systemd lists them.
    struct UnitState
    {
        std::string name;
        std::string description;
        std::string active_state;
        std::string sub_state;
    };

    ServiceEnumerator(Type type, const std::filesystem::path& root = "/");
    // Services from the unit files under |root| joined with the given runtime states.
    ServiceEnumerator(const std::filesystem::path& root, const std::vector<UnitState>& states);
    ~ServiceEnumerator();

    bool isAtEnd() const { return index_ >= entries_.size(); }
    void advance() { ++index_; }
    const Entry& entry() const { return entries_[index_]; }
    size_t count() const { return entries_.size(); }

    // The state of a unit with systemd's active and sub state.
    static State stateFromUnit(const std::string& active_state, const std::string& sub_state);

    // The service units systemd has loaded, asked over the system bus (or the bus at
    // |bus_address|); empty when it cannot be asked. A call waits at most two seconds.
    static std::vector<UnitState> systemdUnitStates(const std::string& bus_address = {});

private:
    void readServices(const std::filesystem::path& root, const std::vector<UnitState>& states);
    void readDrivers(const std::filesystem::path& root);

    std::vector<Entry> entries_;
    size_t index_ = 0;
};

} // namespace base::win

#endif // BASE_WIN_SERVICE_ENUMERATOR_H
