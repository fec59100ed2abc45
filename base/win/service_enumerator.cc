#include "base/win/service_enumerator.h"

#include "base/win/kernel_module_info.h"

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

namespace base::win {

namespace {

// The folders systemd reads units from, from the highest precedence down.
constexpr const char* kUnitFolders[] =
{
    "/etc/systemd/system.control", "/run/systemd/system.control", "/run/systemd/transient",
    "/run/systemd/generator.early", "/etc/systemd/system", "/etc/systemd/system.attached",
    "/run/systemd/system", "/run/systemd/system.attached", "/run/systemd/generator",
    "/usr/local/lib/systemd/system", "/usr/lib/systemd/system", "/lib/systemd/system",
    "/run/systemd/generator.late",
};

// Links here are the administrator's (or the running system's) enablement; links in the other
// folders are the vendor's own.
bool isEnablementFolder(std::string_view folder)
{
    return folder == "/etc/systemd/system" || folder.substr(0, 5) == "/run/";
}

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
    // [Install] names a unit that wants it, or an alias: "systemctl enable" has links to make.
    bool has_install_rules = false;
    // [Install] only names other units to enable along with it.
    bool has_also = false;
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
        else if (section == "[Install]" && !value.empty())
        {
            if (key == "WantedBy" || key == "RequiredBy" || key == "UpheldBy" || key == "Alias")
                unit.has_install_rules = true;
            else if (key == "Also")
                unit.has_also = true;
        }
    }
    return unit;
}

// What the links of all unit folders say of one unit.
struct Links
{
    // A dependency or alias link in /etc or /run: "systemctl enable" made it.
    bool enabled = false;
    // A dependency link of a target, in any folder: the unit starts with that target.
    bool wanted_by_target = false;
    // Some unit wants or requires it (not only an alias).
    bool dependency = false;
};

// The links of every unit folder by the unit they point at: links in the .wants, .requires and
// .upholds folders, and aliases that "systemctl enable" made from [Install] Alias=.
std::map<std::string, Links> unitLinks(const std::filesystem::path& root)
{
    std::map<std::string, Links> links;
    for (const char* folder : kUnitFolders)
    {
        const bool enablement = isEnablementFolder(folder);
        const std::filesystem::path dir = underRoot(root, folder);
        for (const std::string& name : listDirectory(dir))
        {
            const std::filesystem::path path = dir / name;
            std::error_code error;
            if (enablement && endsWith(name, kServiceSuffix) &&
                std::filesystem::is_symlink(path, error))
            {
                const std::filesystem::path target = std::filesystem::read_symlink(path, error);
                if (!error && target != "/dev/null" && target.filename() != name)
                    links[target.filename().string()].enabled = true;
                continue;
            }

            const bool wants = endsWith(name, ".wants");
            if (!wants && !endsWith(name, ".requires") && !endsWith(name, ".upholds"))
                continue;
            const std::string owner = name.substr(0, name.rfind('.'));
            for (const std::string& unit : listDirectory(path))
            {
                Links& entry = links[unit];
                entry.enabled = entry.enabled || enablement;
                entry.wanted_by_target = entry.wanted_by_target || endsWith(owner, ".target");
                entry.dependency = true;

                // A link named otherwise than its unit file still enables that file.
                const std::filesystem::path target = std::filesystem::read_symlink(path / unit, error);
                if (!error && target.filename() != unit && !target.filename().empty())
                {
                    Links& named = links[target.filename().string()];
                    named.enabled = named.enabled || enablement;
                    named.wanted_by_target = named.wanted_by_target || endsWith(owner, ".target");
                }
            }
        }
    }
    return links;
}

// The start type "systemctl is-enabled" gives a unit that is not masked: enabled units start at
// boot; static ones (nothing to enable) do when a target wants them; disabled and indirect ones
// only when asked.
ServiceEnumerator::StartType startTypeOf(const UnitFile& unit, const Links* links)
{
    if (links && links->enabled)
        return ServiceEnumerator::START_AUTO;
    if (unit.has_install_rules || unit.has_also)
        return ServiceEnumerator::START_DEMAND;
    return links && links->wanted_by_target ? ServiceEnumerator::START_AUTO
                                            : ServiceEnumerator::START_DEMAND;
}

// "getty@.service" texts name the instance with %i and %I.
std::string withInstance(std::string text, const std::string& instance)
{
    for (size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size();
         at = text.find('%', at))
    {
        if (text[at + 1] == 'i' || text[at + 1] == 'I')
        {
            text.replace(at, 2, instance);
            at += instance.size();
        }
        else
        {
            at += 2;
        }
    }
    return text;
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
                names.insert(KernelModuleInfo::moduleName(word));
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
    const std::map<std::string, Links> links = unitLinks(root);
    auto linksOf = [&links](const std::string& unit) -> const Links*
    {
        auto found = links.find(unit);
        return found == links.end() ? nullptr : &found->second;
    };

    std::map<std::string, const UnitState*> state_by_name;
    for (const UnitState& state : states)
        state_by_name.emplace(state.name, &state);

    // Without systemd running no unit has been started; with it, systemd lists every unit it
    // has loaded, and one it does not list is stopped. Unknown only when systemd runs but
    // cannot be asked.
    std::error_code booted_error;
    const bool booted = std::filesystem::exists(underRoot(root, "/run/systemd/system"), booted_error);
    const State unlisted = (!booted || !states.empty()) ? STATE_STOPPED : STATE_UNKNOWN;
    auto stateOf = [&](const std::string& unit)
    {
        auto state = state_by_name.find(unit);
        if (state == state_by_name.end())
            return unlisted;
        return stateFromUnit(state->second->active_state, state->second->sub_state);
    };

    // Unit files by name, the first folder that has one winning.
    std::set<std::string> seen;
    std::map<std::string, std::filesystem::path> templates;
    for (const char* folder : kUnitFolders)
    {
        const std::filesystem::path dir = underRoot(root, folder);
        for (const std::string& file : listDirectory(dir))
        {
            if (!endsWith(file, kServiceSuffix))
                continue;
            // Templates ("getty@.service") run only as instances.
            if (endsWith(file, "@.service"))
            {
                templates.emplace(file, dir / file);
                continue;
            }
            if (!seen.insert(file).second)
                continue;

            const std::filesystem::path path = dir / file;
            Entry entry;
            entry.name = toValidUtf8(file.substr(0, file.size() - kServiceSuffix.size()));
            entry.display_name = toValidUtf8(file);

            std::error_code error;
            if (std::filesystem::is_symlink(path, error))
            {
                const std::filesystem::path target = std::filesystem::read_symlink(path, error);
                if (!error && target == "/dev/null")
                {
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
            entry.description = toValidUtf8(unit.description);
            entry.binary_path = toValidUtf8(unit.exec_start);
            entry.start_name = toValidUtf8(unit.user.empty() ? "root" : unit.user);
            entry.start_type = startTypeOf(unit, linksOf(file));
            entry.state = stateOf(file);
            entries_.push_back(std::move(entry));
        }
    }

    // Instances of templates that a dependency link starts ("getty@tty1.service").
    for (const auto& [file, unit_links] : links)
    {
        const size_t at = file.find('@');
        if (at == std::string::npos || !endsWith(file, kServiceSuffix) || !unit_links.dependency ||
            seen.count(file))
        {
            continue;
        }
        const std::string instance = file.substr(at + 1, file.size() - kServiceSuffix.size() - at - 1);
        auto found = templates.find(file.substr(0, at + 1) + std::string(kServiceSuffix));
        if (instance.empty() || found == templates.end())
            continue;
        seen.insert(file);

        std::optional<std::string> text = readFileToString(found->second, 1 << 20);
        const UnitFile unit = parseUnitFile(text.value_or(std::string()));
        Entry entry;
        entry.name = toValidUtf8(file.substr(0, file.size() - kServiceSuffix.size()));
        entry.display_name = toValidUtf8(file);
        entry.description = toValidUtf8(withInstance(unit.description, instance));
        entry.binary_path = toValidUtf8(withInstance(unit.exec_start, instance));
        entry.start_name = toValidUtf8(unit.user.empty() ? "root" : unit.user);
        // An instance the vendor links is static: it starts when a target wants it.
        entry.start_type = unit_links.enabled || unit_links.wanted_by_target ? START_AUTO
                                                                              : START_DEMAND;
        entry.state = stateOf(file);
        entries_.push_back(std::move(entry));
    }

    // Instances and transient services that have no unit file or link of their own.
    for (const UnitState& state : states)
    {
        if (seen.count(state.name))
            continue;
        Entry entry;
        entry.name = toValidUtf8(state.name.substr(0, state.name.size() - kServiceSuffix.size()));
        entry.display_name = toValidUtf8(state.name);
        entry.description = toValidUtf8(state.description);
        entry.state = stateFromUnit(state.active_state, state.sub_state);
        entry.start_type = START_DEMAND;
        entries_.push_back(std::move(entry));
    }
}

void ServiceEnumerator::readDrivers(const std::filesystem::path& root)
{
    KernelModuleInfo modules(root);
    const std::set<std::string> at_boot = modulesLoadedAtBoot(root);
    std::set<std::string> listed;

    auto add = [&](const std::string& name, State state, StartType start_type)
    {
        Entry entry;
        entry.name = toValidUtf8(name);
        entry.display_name = entry.name;
        entry.description = modules.field(name, "description");
        entry.state = state;
        entry.start_type = start_type;
        const std::filesystem::path path = modules.path(name);
        if (!path.empty())
            entry.binary_path = toValidUtf8(path.string());
        listed.insert(KernelModuleInfo::moduleName(name));
        entries_.push_back(std::move(entry));
    };
    auto loadedStartType = [&](const std::string& name)
    {
        return at_boot.count(KernelModuleInfo::moduleName(name)) ? START_SYSTEM : START_DEMAND;
    };

    if (std::optional<std::string> text = readFileToString(underRoot(root, "/proc/modules"), 16 << 20))
    {
        std::istringstream stream(*text);
        std::string line;
        while (std::getline(stream, line))
        {
            std::istringstream fields(line);
            std::string name, size, references, dependencies, state;
            if (!(fields >> name >> size >> references >> dependencies >> state))
                continue;
            State entry_state = STATE_UNKNOWN;
            if (state == "Live")
                entry_state = STATE_RUNNING;
            else if (state == "Loading")
                entry_state = STATE_START_PENDING;
            else if (state == "Unloading")
                entry_state = STATE_STOP_PENDING;
            add(name, entry_state, loadedStartType(name));
        }
    }

    // Drivers compiled into the kernel run from its start.
    if (!modules.modulesDir().empty())
    {
        if (std::optional<std::string> builtin =
                readFileToString(modules.modulesDir() / "modules.builtin", 16 << 20))
        {
            std::istringstream stream(*builtin);
            std::string line;
            while (std::getline(stream, line))
            {
                const std::string name = KernelModuleInfo::moduleName(trimWhitespaceASCII(line));
                if (!name.empty() && !listed.count(name))
                    add(name, STATE_RUNNING, START_BOOT);
            }
        }
    }

    // The kernel's own list: loaded modules (with an init state) and the built-in ones that have
    // parameters or a version, which is all there is where the kernel loads no modules or the
    // module tree is not installed.
    const std::filesystem::path sys_module = underRoot(root, "/sys/module");
    for (const std::string& name : listDirectory(sys_module))
    {
        if (listed.count(KernelModuleInfo::moduleName(name)))
            continue;
        const std::string init_state = readSysfsString(sys_module / name / "initstate");
        if (init_state.empty())
            add(name, STATE_RUNNING, START_BOOT);
        else if (init_state == "live")
            add(name, STATE_RUNNING, loadedStartType(name));
        else if (init_state == "coming")
            add(name, STATE_START_PENDING, loadedStartType(name));
        else if (init_state == "going")
            add(name, STATE_STOP_PENDING, loadedStartType(name));
        else
            add(name, STATE_UNKNOWN, loadedStartType(name));
    }
}

} // namespace base::win
