/*
 * Maps a service-control interface onto systemd unit files and runs of systemctl. A service name
 * is checked and turned into a unit name, and a controller keeps just that name, so its operations
 * go back to the unit file or to systemd for the current state. Changing a unit means reading its
 * file, rewriting one key, replacing the file and reloading systemd. Failures come back as false
 * or as a controller without a name. The folder of the units can be overridden for the whole
 * process, behind a mutex.
 */
#include "base/win/service_controller.h"

#include "base/logging.h"
#include "base/run_program.h"
#include "base/strings/unicode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace base::win {

namespace {

constexpr char kDefaultUnitDirectory[] = "/etc/systemd/system";
constexpr char kSystemctl[] = "systemctl";
constexpr char kServiceSection[] = "[Service]";
constexpr char kNetworkTarget[] = "network.target";

// A function-local static is built on first use, so the lock is ready even for callers that run
// during static initialization.
std::mutex& unitDirectoryLock()
{
    static std::mutex lock;
    return lock;
}

std::filesystem::path& unitDirectoryOverride()
{
    static std::filesystem::path directory;
    return directory;
}

// Returns a copy made under the lock, so a later change of the override cannot alter a path
// already in use. An empty override selects the default folder.
std::filesystem::path unitDirectory()
{
    std::lock_guard lock(unitDirectoryLock());
    return unitDirectoryOverride().empty() ? std::filesystem::path(kDefaultUnitDirectory)
                                           : unitDirectoryOverride();
}

// The unit name of a service, or empty when the name could not name a unit.
std::string unitName(std::u16string_view name)
{
    if (name.empty() || name.size() > 200)
        return {};
    std::string result;
    for (char16_t ch : name)
    {
        // "/" is not allowed, so a name cannot point outside the unit folder. "my_app" gives
        // "my_app.service", while "my app" gives an empty string, which callers have to treat as
        // an invalid name.
        const bool allowed = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') ||
                             (ch >= u'0' && ch <= u'9') || ch == u'-' || ch == u'_' || ch == u'.';
        if (!allowed)
            return {};
        result.push_back(static_cast<char>(ch));
    }
    return result + ".service";
}

std::filesystem::path unitPath(const std::string& unit)
{
    return unitDirectory() / unit;
}

// A value in a unit file: no line breaks or control characters, and "%" (a specifier) doubled.
bool unitValue(std::u16string_view text, std::string* result)
{
    result->clear();
    for (char ch : utf8FromUtf16(text))
    {
        // The test runs on UTF-8 bytes. The cast matters where char is signed: bytes of non-ASCII
        // characters would be negative and be refused as control characters. "50% off" passes and
        // becomes "50%% off".
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            return false;
        if (ch == '%')
            result->push_back('%');
        result->push_back(ch);
    }
    return true;
}

// The program as the single, quoted word of ExecStart: no expansion of variables or specifiers.
bool execStartValue(const std::filesystem::path& path, std::string* result)
{
    const std::string text = path.string();
    // Only an absolute path is accepted; an empty one is refused before its first character is
    // read.
    if (text.empty() || text[0] != '/')
        return false;

    result->assign(1, '"');
    for (char ch : text)
    {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            return false;
        // Two ways of escaping: a backslash goes before a backslash or a quote, while "%" and "$"
        // are doubled. The path /opt/my app/a$b comes out as "/opt/my app/a$$b", with the quotes.
        if (ch == '\\' || ch == '"')
            result->push_back('\\');
        else if (ch == '%' || ch == '$')
            result->push_back(ch);
        result->push_back(ch);
    }
    result->push_back('"');
    return true;
}

// Runs systemctl with |args|; |output| receives what it printed. False when it could not run.
bool runSystemctl(const std::vector<std::string>& args, int* exit_code, std::string* output = nullptr)
{
    std::vector<std::string> argv = { kSystemctl };
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, exit_code, output);
}

// Runs one systemctl step; on failure logs "<what> failed" with the reason.
bool systemctlStep(const char* what, const std::vector<std::string>& args)
{
    // Not being able to run systemctl and a non-zero exit code are separate failures; just the
    // first is logged with errno. |args| must not be empty, because the second message reads its
    // first element.
    int exit_code = 0;
    if (!runSystemctl(args, &exit_code))
    {
        PLOG(WARNING) << what << " failed";
        return false;
    }
    if (exit_code != 0)
    {
        LOG(WARNING) << what << " failed: systemctl " << args.front() << " exited with code "
                     << exit_code;
        return false;
    }
    return true;
}

enum class UnitState { STOPPED, RUNNING, UNKNOWN };

// The printed word decides, not the exit code: "is-active" exits with a non-zero code for a
// stopped unit, which is a normal answer here.
UnitState queryState(const std::string& unit)
{
    int exit_code = 0;
    std::string output;
    if (!runSystemctl({ "is-active", unit }, &exit_code, &output))
    {
        PLOG(WARNING) << "QueryServiceStatus failed";
        return UnitState::UNKNOWN;
    }
    // The answer ends with a line break, which would defeat the exact comparisons below.
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();

    if (output == "inactive" || output == "failed" || output == "unknown")
        return UnitState::STOPPED;
    // States of transition count as running, so stop() goes on waiting while a unit is
    // "deactivating".
    if (output == "active" || output == "activating" || output == "deactivating" ||
        output == "reloading" || output == "refreshing")
    {
        return UnitState::RUNNING;
    }
    LOG(WARNING) << "QueryServiceStatus failed: unexpected state '" << output << "'";
    return UnitState::UNKNOWN;
}

// Writes |text| to |path| through a temporary file in the same folder, so that a unit is never
// seen half written.
bool writeUnitFile(const std::filesystem::path& path, const std::string& text, bool exclusive)
{
    const std::filesystem::path temp = path.string() + ".tmp";
    // A leftover temporary file is emptied and reused; if the name is a symbolic link, O_NOFOLLOW
    // makes the open fail.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // The mode given to open() is reduced by the umask: under 077, 0644 would end up as 0600.
    fchmod(fd, 0644);

    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         fsync(fd) == 0;
    // close() and unlink() can overwrite errno, and the callers log it as the reason.
    const int saved_errno = errno;
    close(fd);
    if (!written)
    {
        unlink(temp.c_str());
        errno = saved_errno;
        return false;
    }

    // link() fails when the target exists: an install never replaces another unit.
    const bool moved = exclusive ? link(temp.c_str(), path.c_str()) == 0
                                 : rename(temp.c_str(), path.c_str()) == 0;
    const int move_errno = errno;
    // After link() the file has two names and this drops the temporary one. After rename() that
    // name is already gone and the call fails, which is why errno is saved before it.
    unlink(temp.c_str());
    errno = move_errno;
    return moved;
}

bool readUnitFile(const std::filesystem::path& path, std::vector<std::string>* lines)
{
    std::ifstream file(path);
    if (!file)
        return false;
    lines->clear();
    for (std::string line; std::getline(file, line);)
        lines->push_back(line);
    return true;
}

// Replaces the lines starting with "<key>=" in the section |section| by |values| (none: removed).
void setUnitKey(std::vector<std::string>* lines, const std::string& section,
                const std::string& key, const std::vector<std::string>& values)
{
    // Old lines of the key are dropped and the new ones go to the end of the section, not to the
    // old place. Take "[Unit]", "Description=A", a blank line and "[Service]", with Wants set to
    // "b.service": at "[Service]" the blank is taken off, "Wants=b.service" is added, and the
    // blank is put back before the header.
    std::vector<std::string> result;
    bool in_section = false;
    bool inserted = false;
    // Works once, so a section that occurs twice gets the key a single time. With no values it
    // adds nothing but still counts as done.
    auto insert = [&]() {
        if (inserted)
            return;
        for (const std::string& value : values)
            result.push_back(key + "=" + value);
        inserted = true;
    };

    for (const std::string& line : *lines)
    {
        if (!line.empty() && line.front() == '[')
        {
            if (in_section)
            {
                // Keep the blank line that separates sections after the new keys.
                std::vector<std::string> blanks;
                while (!result.empty() && result.back().empty())
                {
                    blanks.push_back(result.back());
                    result.pop_back();
                }
                insert();
                result.insert(result.end(), blanks.begin(), blanks.end());
            }
            in_section = line == section;
        }
        else if (in_section && line.rfind(key + "=", 0) == 0)
        {
            // The match includes the "=", so a longer key that starts with the same letters stays.
            continue;
        }
        result.push_back(line);
    }
    // The last section has no following header that would trigger the insertion.
    if (in_section)
        insert();
    // The section was not found, so it is appended together with its header.
    if (!inserted)
    {
        result.push_back(section);
        insert();
    }
    *lines = std::move(result);
}

// The reload at the end is needed because systemd works from its loaded copy of a unit until told
// to read the files again. When just the reload fails, the result is false although the new file
// is already in place.
bool changeUnit(const std::string& unit, const char* what, const std::string& section,
                const std::string& key, const std::vector<std::string>& values)
{
    const std::filesystem::path path = unitPath(unit);
    std::vector<std::string> lines;
    if (!readUnitFile(path, &lines))
    {
        PLOG(WARNING) << what << " failed";
        return false;
    }
    setUnitKey(&lines, section, key, values);

    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    if (!writeUnitFile(path, text, false))
    {
        PLOG(WARNING) << what << " failed";
        return false;
    }
    return systemctlStep(what, { "daemon-reload" });
}

} // namespace

ServiceController::ServiceController() = default;

ServiceController::ServiceController(std::string name)
    : name_(std::move(name))
{
    // Nothing.
}

ServiceController::ServiceController(ServiceController&& other) noexcept
    : name_(std::move(other.name_))
{
    // A moved-from string has an unspecified value; clearing it ensures that the source no longer
    // names a unit.
    other.name_.clear();
}

ServiceController& ServiceController::operator=(ServiceController&& other) noexcept
{
    name_ = std::move(other.name_);
    other.name_.clear();
    return *this;
}

ServiceController::~ServiceController() = default;

// static
ServiceController ServiceController::open(std::u16string_view name)
{
    const std::string unit = unitName(name);
    struct stat info;
    // The presence of the unit file decides; systemd is not asked. With an invalid name stat() is
    // never called, so errno would mean nothing and EINVAL is logged instead.
    if (unit.empty() || stat(unitPath(unit).c_str(), &info) != 0)
    {
        PLOG_CODE(WARNING, unit.empty() ? EINVAL : errno) << "OpenServiceW failed";
        return ServiceController();
    }
    return ServiceController(unit);
}

// static
ServiceController ServiceController::install(const std::filesystem::path& file_path,
                                             std::u16string_view name,
                                             std::u16string_view display_name)
{
    const std::string unit = unitName(name);
    std::string exec_start;
    std::string description;
    if (unit.empty() || !execStartValue(file_path, &exec_start) ||
        !unitValue(display_name, &description))
    {
        PLOG_CODE(WARNING, EINVAL) << "CreateServiceW failed";
        return ServiceController();
    }

    // With Type=notify, systemd regards the service as started once the program reports that it is
    // ready. Restart=on-failure leaves a clean exit alone and brings a failed service back after
    // 60 seconds.
    std::ostringstream text;
    text << "[Unit]\n"
         << "Description=" << description << "\n"
         << "After=" << kNetworkTarget << "\n"
         << "\n"
         << kServiceSection << "\n"
         << "Type=notify\n"
         << "ExecStart=" << exec_start << "\n"
         << "Restart=on-failure\n"
         << "RestartSec=60\n"
         // A stop sends SIGTERM to the desktop agents as well and waits for them: they put the
         // user's desktop settings back before they end. Killed only when they take too long.
         << "KillMode=control-group\n"
         << "TimeoutStopSec=20\n"
         << "\n"
         << "[Install]\n"
         << "WantedBy=multi-user.target\n";

    if (!writeUnitFile(unitPath(unit), text.str(), true))
    {
        PLOG(WARNING) << "CreateServiceW failed";
        return ServiceController();
    }

    // Enabling ties the unit to the target named under [Install], so it starts with the system; it
    // is not started now.
    if (!systemctlStep("ChangeServiceConfig2W", { "daemon-reload" }) ||
        !systemctlStep("ChangeServiceConfig2W", { "enable", unit }))
    {
        return ServiceController();
    }
    return ServiceController(unit);
}

// static
bool ServiceController::remove(std::u16string_view name)
{
    ServiceController controller = open(name);
    if (!controller.isValid())
        return false;

    // Disabled while its file still exists, since systemctl looks the unit up there. This does not
    // stop a running service.
    if (!systemctlStep("DeleteService", { "disable", controller.name_ }))
        return false;
    // A file that has already gone is as good as one removed here.
    if (::unlink(unitPath(controller.name_).c_str()) != 0 && errno != ENOENT)
    {
        PLOG(WARNING) << "DeleteService failed";
        return false;
    }
    // The result is not used: the file is gone by now, and a failed reload is just logged.
    systemctlStep("DeleteService", { "daemon-reload" });

    // At most 15 checks with pauses of 100 ms, about 1.5 seconds in all.
    for (int i = 0; i < 15; ++i)
    {
        if (!isInstalled(name))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// static
bool ServiceController::isInstalled(std::u16string_view name)
{
    const std::string unit = unitName(name);
    if (unit.empty())
        return false;

    struct stat info;
    if (stat(unitPath(unit).c_str(), &info) == 0)
        return true;
    // A missing file is an ordinary answer and is not logged. Other errors are logged, yet still
    // give false.
    if (errno != ENOENT)
        PLOG(WARNING) << "OpenServiceW failed";
    return false;
}

// static
bool ServiceController::isRunning(std::u16string_view name)
{
    ServiceController controller = open(name);
    return controller.isValid() && controller.isRunning();
}

bool ServiceController::setDescription(std::u16string_view description)
{
    DCHECK(isValid());
    // The unit's description line holds the display name; the longer text has a key of its own.
    std::string value;
    if (!unitValue(description, &value))
    {
        PLOG_CODE(WARNING, EINVAL) << "ChangeServiceConfig2W failed";
        return false;
    }
    // Systemd ignores keys that begin with "X-", so the text is kept in the file without affecting
    // the unit.
    return changeUnit(name_, "ChangeServiceConfig2W", "[Unit]", "X-Description", { value });
}

bool ServiceController::setDependencies(const std::vector<std::u16string>& dependencies)
{
    DCHECK(isValid());
    std::string list;
    // One invalid name refuses the whole list before the unit file is touched.
    for (const std::u16string& dependency : dependencies)
    {
        std::string unit = unitName(dependency);
        if (unit.empty())
        {
            PLOG_CODE(WARNING, EINVAL) << "ChangeServiceConfigW failed";
            return false;
        }
        if (!list.empty())
            list += ' ';
        list += unit;
    }

    // The service wants its dependencies and starts after them; one that does not exist on this
    // system is passed over by systemd.
    std::vector<std::string> wants;
    // An empty list leaves |wants| without values, which makes setUnitKey() remove the key.
    if (!list.empty())
        wants.push_back(list);
    // The new list replaces the earlier one. For "a" and "b" the unit gets "Wants=a.service
    // b.service" and "After=network.target a.service b.service"; the network target is repeated
    // because the whole After key is rewritten. The second change is skipped when the first fails.
    return changeUnit(name_, "ChangeServiceConfigW", "[Unit]", "Wants", wants) &&
           changeUnit(name_, "ChangeServiceConfigW", "[Unit]", "After",
                      { list.empty() ? std::string(kNetworkTarget) : kNetworkTarget + (" " + list) });
}

bool ServiceController::isRunning() const
{
    DCHECK(isValid());
    return queryState(name_) == UnitState::RUNNING;
}

bool ServiceController::start()
{
    DCHECK(isValid());
    // Without "--no-block" systemctl waits for the start to finish, so this call can block.
    return systemctlStep("StartServiceW", { "start", name_ });
}

bool ServiceController::stop()
{
    DCHECK(isValid());
    // "--no-block" returns once the stop is queued; the wait below sets its own limit.
    if (!systemctlStep("ControlService", { "stop", "--no-block", name_ }))
        return false;

    UnitState state = queryState(name_);
    // One query before the loop and up to 14 inside it, 250 ms apart, give about 3.5 seconds.
    // False can thus mean that the unit is still stopping, as install() allows it 20 seconds.
    for (int queries = 1; state != UnitState::STOPPED && queries < 15; ++queries)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        state = queryState(name_);
        if (state == UnitState::UNKNOWN)
            break;
    }
    return state == UnitState::STOPPED;
}

// static
void ServiceController::setUnitDirectoryForTesting(const std::filesystem::path& directory)
{
    // An empty |directory| brings the default folder back.
    std::lock_guard lock(unitDirectoryLock());
    unitDirectoryOverride() = directory;
}

} // namespace base::win
