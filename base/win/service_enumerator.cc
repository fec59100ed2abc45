#include "base/win/service_enumerator.h"

#include "base/files/sysfs_util.h"
#include "base/logging.h"
#include "base/system_bus.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include <systemd/sd-bus.h>
#include <sys/utsname.h>

namespace base::win {

namespace {

// Unit folders from the highest precedence down.
constexpr const char* kUnitFolders[] =
{
    "/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
    "/usr/lib/systemd/system", "/lib/systemd/system",
};

constexpr std::string_view kServiceSuffix = ".service";

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

struct UnitFile
{
    std::string description;
    std::string exec_start;
    std::string user;
    bool has_install = false;
};

UnitFile parseUnitFile(const std::string& text)
{
    UnitFile unit;
    std::string section;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
    {
        const std::string_view trimmed = trimWhitespaceASCII(line);
        if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';')
            continue;
        if (trimmed.front() == '[')
        {
            section = std::string(trimmed);
            if (section == "[Install]")
                unit.has_install = true;
            continue;
        }
        const size_t equals = trimmed.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = trimWhitespaceASCII(trimmed.substr(0, equals));
        const std::string_view value = trimWhitespaceASCII(trimmed.substr(equals + 1));

        if (section == "[Unit]" && key == "Description")
        {
            unit.description = std::string(value);
        }
        else if (section == "[Service]" && key == "ExecStart" && unit.exec_start.empty())
        {
            // Prefixes that change how systemd runs the program are not part of it.
            std::string_view program = value;
            while (!program.empty() && std::string_view("-@:+!").find(program.front()) !=
                   std::string_view::npos)
            {
                program.remove_prefix(1);
            }
            unit.exec_start = std::string(program);
        }
        else if (section == "[Service]" && key == "User")
        {
            unit.user = std::string(value);
        }
    }
    return unit;
}

// Unit names that an enablement link (in a .wants or .requires folder) points at.
std::set<std::string> enabledUnits(const std::filesystem::path& root)
{
    std::set<std::string> enabled;
    for (const char* folder : { "/etc/systemd/system", "/run/systemd/system" })
    {
        const std::filesystem::path dir = underRoot(root, folder);
        for (const std::string& name : listDirectory(dir))
        {
            if (!endsWith(name, ".wants") && !endsWith(name, ".requires"))
                continue;
            for (const std::string& unit : listDirectory(dir / name))
                enabled.insert(unit);
        }
    }
    return enabled;
}

std::string kernelRelease(const std::filesystem::path& root)
{
    std::string release = readSysfsString(underRoot(root, "/proc/sys/kernel/osrelease"));
    if (release.empty() && root == "/")
    {
        struct utsname info;
        if (uname(&info) == 0)
            release = info.release;
    }
    return release;
}

// "kernel/drivers/net/virtio_net.ko.xz" gives "virtio_net"; dashes count as underscores.
std::string moduleName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    const size_t ko = name.find(".ko");
    if (ko != std::string::npos)
        name.resize(ko);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

std::set<std::string> modulesLoadedAtBoot(const std::filesystem::path& root)
{
    std::set<std::string> names;
    auto readList = [&](const std::filesystem::path& path)
    {
        std::optional<std::string> text = readFileToString(path, 1 << 20);
        if (!text)
            return;
        std::istringstream stream(*text);
        std::string line;
        while (std::getline(stream, line))
        {
            std::istringstream words(line);
            std::string word;
            if ((words >> word) && word.front() != '#' && word.front() != ';')
                names.insert(moduleName(word));
        }
    };

    readList(underRoot(root, "/etc/modules"));
    for (const char* folder : { "/etc/modules-load.d", "/run/modules-load.d", "/usr/lib/modules-load.d" })
    {
        const std::filesystem::path dir = underRoot(root, folder);
        for (const std::string& name : listDirectory(dir))
        {
            if (endsWith(name, ".conf"))
                readList(dir / name);
        }
    }
    return names;
}

} // namespace

ServiceEnumerator::ServiceEnumerator(Type type, const std::filesystem::path& root)
{
    if (type == Type::SERVICES)
        readServices(root, root == "/" ? systemdUnitStates() : std::vector<UnitState>());
    else
        readDrivers(root);
}

ServiceEnumerator::ServiceEnumerator(const std::filesystem::path& root,
                                     const std::vector<UnitState>& states)
{
    readServices(root, states);
}

ServiceEnumerator::~ServiceEnumerator() = default;

// static
ServiceEnumerator::State ServiceEnumerator::stateFromUnit(const std::string& active_state,
                                                          const std::string& sub_state)
{
    if (active_state == "active" || active_state == "reloading")
        return sub_state == "exited" ? STATE_STOPPED : STATE_RUNNING;
    if (active_state == "activating")
        return STATE_START_PENDING;
    if (active_state == "deactivating")
        return STATE_STOP_PENDING;
    if (active_state == "inactive" || active_state == "failed")
        return STATE_STOPPED;
    return STATE_UNKNOWN;
}

// static
std::vector<ServiceEnumerator::UnitState> ServiceEnumerator::systemdUnitStates(
    const std::string& bus_address)
{
    std::vector<UnitState> states;
    if (bus_address.empty())
    {
        // Without a running systemd there is no bus socket, and nothing to wait for.
        std::error_code exists_error;
        if (!std::filesystem::exists("/run/systemd/system", exists_error))
            return states;
    }
    sd_bus* bus = nullptr;
    int result = openSystemBus(bus_address, &bus);
    if (result < 0)
    {
        LOG(WARNING) << "Unable to connect to the system bus: " << strerror(-result);
        return states;
    }
    sd_bus_set_method_call_timeout(bus, 2 * 1000 * 1000);

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    result = sd_bus_call_method(bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                "org.freedesktop.systemd1.Manager", "ListUnits", &error, &reply,
                                "");
    if (result < 0)
    {
        LOG(WARNING) << "ListUnits failed: " << (error.message ? error.message : strerror(-result));
    }
    else if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "(ssssssouso)") >= 0)
    {
        const char* name = nullptr;
        const char* description = nullptr;
        const char* load_state = nullptr;
        const char* active_state = nullptr;
        const char* sub_state = nullptr;
        const char* following = nullptr;
        const char* object_path = nullptr;
        uint32_t job_id = 0;
        const char* job_type = nullptr;
        const char* job_path = nullptr;
        while (sd_bus_message_read(reply, "(ssssssouso)", &name, &description, &load_state,
                                   &active_state, &sub_state, &following, &object_path, &job_id,
                                   &job_type, &job_path) > 0)
        {
            if (!endsWith(name, kServiceSuffix))
                continue;
            states.push_back({ name, description, active_state, sub_state });
        }
        sd_bus_message_exit_container(reply);
    }

    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return states;
}

void ServiceEnumerator::readServices(const std::filesystem::path& root,
                                     const std::vector<UnitState>& states)
{
    const std::set<std::string> enabled = enabledUnits(root);
    std::map<std::string, const UnitState*> state_by_name;
    for (const UnitState& state : states)
        state_by_name.emplace(state.name, &state);

    std::set<std::string> seen;
    for (const char* folder : kUnitFolders)
    {
        const std::filesystem::path dir = underRoot(root, folder);
        for (const std::string& file : listDirectory(dir))
        {
            // Templates ("getty@.service") run only as instances, which systemd lists.
            if (!endsWith(file, kServiceSuffix) || endsWith(file, "@.service"))
                continue;
            if (!seen.insert(file).second)
                continue;

            const std::filesystem::path path = dir / file;
            Entry entry;
            entry.name = toValidUtf8(file.substr(0, file.size() - kServiceSuffix.size()));

            std::error_code error;
            if (std::filesystem::is_symlink(path, error))
            {
                const std::filesystem::path target = std::filesystem::read_symlink(path, error);
                if (!error && target == "/dev/null")
                {
                    entry.display_name = entry.name;
                    entry.start_type = START_DISABLED;
                    entry.state = STATE_STOPPED;
                    entries_.push_back(std::move(entry));
                    continue;
                }
                // Another name of a unit listed under its own name.
                if (!error && target.filename() != file)
                    continue;
            }

            std::optional<std::string> text = readFileToString(path, 1 << 20);
            const UnitFile unit = parseUnitFile(text.value_or(std::string()));
            entry.display_name = toValidUtf8(unit.description.empty() ? entry.name : unit.description);
            entry.binary_path = toValidUtf8(unit.exec_start);
            entry.start_name = toValidUtf8(unit.user.empty() ? "root" : unit.user);
            entry.start_type = enabled.count(file) ? START_AUTO : START_DEMAND;

            auto state = state_by_name.find(file);
            if (state != state_by_name.end())
                entry.state = stateFromUnit(state->second->active_state, state->second->sub_state);
            else if (!states.empty())
                entry.state = STATE_STOPPED; // systemd lists every unit it has loaded.
            entries_.push_back(std::move(entry));
        }
    }

    // Instances and transient services that have no unit file of their own.
    for (const UnitState& state : states)
    {
        if (seen.count(state.name))
            continue;
        Entry entry;
        entry.name = toValidUtf8(state.name.substr(0, state.name.size() - kServiceSuffix.size()));
        entry.display_name = toValidUtf8(state.description.empty() ? entry.name : state.description);
        entry.state = stateFromUnit(state.active_state, state.sub_state);
        entry.start_type = START_DEMAND;
        entries_.push_back(std::move(entry));
    }
}

void ServiceEnumerator::readDrivers(const std::filesystem::path& root)
{
    const std::string release = kernelRelease(root);
    const std::filesystem::path modules_dir = underRoot(root, "/lib/modules") / release;

    std::map<std::string, std::string> paths;
    if (!release.empty())
    {
        if (std::optional<std::string> dep = readFileToString(modules_dir / "modules.dep", 64 << 20))
        {
            std::istringstream stream(*dep);
            std::string line;
            while (std::getline(stream, line))
            {
                const size_t colon = line.find(':');
                if (colon != std::string::npos)
                    paths.emplace(moduleName(line.substr(0, colon)), line.substr(0, colon));
            }
        }
    }
    const std::set<std::string> at_boot = modulesLoadedAtBoot(root);

    std::set<std::string> loaded;
    if (std::optional<std::string> modules = readFileToString(underRoot(root, "/proc/modules"), 16 << 20))
    {
        std::istringstream stream(*modules);
        std::string line;
        while (std::getline(stream, line))
        {
            std::istringstream fields(line);
            std::string name, size, references, dependencies, state;
            if (!(fields >> name >> size >> references >> dependencies >> state))
                continue;

            Entry entry;
            entry.name = toValidUtf8(name);
            entry.display_name = entry.name;
            if (state == "Live")
                entry.state = STATE_RUNNING;
            else if (state == "Loading")
                entry.state = STATE_START_PENDING;
            else if (state == "Unloading")
                entry.state = STATE_STOP_PENDING;
            entry.start_type = at_boot.count(moduleName(name)) ? START_SYSTEM : START_DEMAND;
            auto path = paths.find(moduleName(name));
            if (path != paths.end())
                entry.binary_path = toValidUtf8((modules_dir / path->second).string());
            loaded.insert(moduleName(name));
            entries_.push_back(std::move(entry));
        }
    }

    // Drivers compiled into the kernel run from its start.
    if (!release.empty())
    {
        if (std::optional<std::string> builtin = readFileToString(modules_dir / "modules.builtin", 16 << 20))
        {
            std::istringstream stream(*builtin);
            std::string line;
            while (std::getline(stream, line))
            {
                const std::string name = moduleName(trimWhitespaceASCII(line));
                if (name.empty() || loaded.count(name))
                    continue;
                Entry entry;
                entry.name = toValidUtf8(name);
                entry.display_name = entry.name;
                entry.state = STATE_RUNNING;
                entry.start_type = START_BOOT;
                entries_.push_back(std::move(entry));
            }
        }
    }
}

} // namespace base::win
