/*
 * Runs the host service program from its start to its exit code. Once the crash handler, the log
 * and the command line are up, hostServiceMain writes the log header and checks the installation,
 * before even a switch such as --version is answered. runServiceCommand then maps a switch to a
 * function that works through the service controller, and a result of 0 or more ends the program.
 * With -1 the process goes on as the service itself, but only if systemd started it; the power and
 * firewall backends and the descriptor limit are set before Service runs.
 */
#include "host/host_service_main.h"

#include "base/command_line.h"
#include "base/failure_handler.h"
#include "base/files/base_paths.h"
#include "base/logging.h"
#include "base/memory/free_memory.h"
#include "base/net/firewall_rules.h"
#include "base/power_backend.h"
#include "base/power_controller.h"
#include "base/strings/unicode.h"
#include "base/sys_info.h"
#include "base/win/service_controller.h"
#include "base/win/session_enumerator.h"
#include "base/win/systemd_service_manager.h"
#include "host/host_log_header.h"
#include "host/integrity_check.h"
#include "host/service.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace host {

namespace {

// The key under which install, remove, start and stop find the service. After a change here these
// commands no longer reach a service installed under the old name.
constexpr char16_t kServiceName[] = u"ravlin-host-service";
constexpr char16_t kServiceDisplayName[] = u"Ravlin Host Service";
constexpr char16_t kServiceDescription[] =
    u"Accepts incoming remote desktop connections to this computer.";
constexpr char kVersion[] = "2.10.0.0";
constexpr char kSeparator[] = "#####################################################";

// Must not be negative: hostServiceMain takes a negative result of a command as "no command given"
// and would go on to run the service.
constexpr int kExitFailure = 1;

// Connections before login may hold about 1,800 descriptors together (handshake places, the
// server's own line and its held sockets), beside the sessions and their processes: the usual soft
// limit of 1,024 would make accept fail under a flood where the hard limit allows far more.
void raiseDescriptorLimit()
{
    constexpr rlim_t kWanted = 65536;
    rlimit limit;
    // Failing to read the limit is not fatal: the service goes on with the limit it has.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // Only the soft limit is raised, and not beyond the hard one, so no privilege is needed. A
    // hard limit of 4,096 gives 4,096; a hard limit of 524,288 gives 65,536.
    const rlim_t wanted = std::min(limit.rlim_max, kWanted);
    // A soft limit that is already high enough stays as it is; this function never lowers it.
    if (limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        PLOG(WARNING) << "Unable to raise the limit of open files to " << wanted;
}

// Its lines are information, written only at that level; its failure lines are warnings.
void logHeader()
{
    // Needs base::CommandLine::init() to have run, which is why hostServiceMain calls that first.
    LOG(INFO) << "Command line: "
              << base::utf8FromUtf16(base::CommandLine::currentProcess()->commandLineString());
    LOG(INFO) << "Version: " << kVersion;
    LOG(INFO) << "Git branch: ";
    LOG(INFO) << "Git commit: ";
    LOG(INFO) << "OS: " << base::SysInfo::operatingSystemName() << " (version: "
              << base::SysInfo::operatingSystemVersion() << " arch: "
              << base::SysInfo::operatingSystemArchitecture() << ")";
    LOG(INFO) << "CPU: " << base::SysInfo::processorName() << " (vendor: "
              << base::SysInfo::processorVendor() << " packages: "
              << base::SysInfo::countProcessors(base::SysInfo::kRelationProcessorPackage)
              << " cores: "
              << base::SysInfo::countProcessors(base::SysInfo::kRelationProcessorCore)
              << " threads: " << base::SysInfo::countLogicalProcessors() << ")";

    // HostServiceProgramTest expects memory, session, user, console and then the active sessions
    // in this order.
    host::writeMemoryLogLines();
    host::writeSessionLogLines();
    host::writeUserLogLine();
    host::writeConsoleLogLines();

    LOG(INFO) << "Active sessions";
    LOG(INFO) << kSeparator;
    for (base::win::SessionEnumerator enumerator; !enumerator.isAtEnd(); enumerator.advance())
    {
        LOG(INFO) << enumerator.sessionName() << " (id: " << enumerator.sessionId() << ", host: '"
                  << enumerator.hostName() << "', user: '" << enumerator.userName()
                  << "', domain: '" << enumerator.domainName() << "')";
    }
    LOG(INFO) << kSeparator;
}

// Also the first half of removeService, so its messages can come before those of a removal.
int stopService(std::ostream& out, std::ostream& err)
{
    base::win::ServiceController controller = base::win::ServiceController::open(kServiceName);
    // One message covers both causes, since an invalid controller does not say here which of them
    // it was.
    if (!controller.isValid())
    {
        err << "Failed to access the service. Not enough rights or service not installed."
            << std::endl;
        return kExitFailure;
    }
    if (!controller.stop())
    {
        err << "Failed to stop the service." << std::endl;
        return kExitFailure;
    }
    out << "The service has stopped successfully." << std::endl;
    return 0;
}

int startService(std::ostream& out, std::ostream& err)
{
    base::win::ServiceController controller = base::win::ServiceController::open(kServiceName);
    if (!controller.isValid())
    {
        err << "Failed to access the service. Not enough rights or service not installed."
            << std::endl;
        return kExitFailure;
    }
    if (!controller.start())
    {
        err << "Failed to start the service." << std::endl;
        return kExitFailure;
    }
    out << "The service started successfully." << std::endl;
    return 0;
}

int installService(std::ostream& out, std::ostream& err)
{
    std::filesystem::path file_path;
    // The service is registered with the path of the running program, so the file has to stay
    // where it was when --install was given.
    if (!base::BasePaths::currentExecFile(&file_path))
    {
        err << "Failed to get the path to the executable." << std::endl;
        return kExitFailure;
    }

    base::win::ServiceController controller =
        base::win::ServiceController::install(file_path, kServiceName, kServiceDisplayName);
    // Installing twice ends here: the second attempt gets an invalid controller and the exit code
    // 1.
    if (!controller.isValid())
    {
        err << "Failed to install the service." << std::endl;
        return kExitFailure;
    }
    controller.setDescription(kServiceDescription);
    out << "The service has been successfully installed." << std::endl;
    return 0;
}

// Stops a running service first, then removes it; a successful removal of a running service
// therefore prints two lines.
int removeService(std::ostream& out, std::ostream& err)
{
    // Without this check a service that is installed but stopped would go through stopService as
    // well, and a failure there would prevent the removal.
    if (base::win::ServiceController::isRunning(kServiceName))
    {
        // A service that will not stop is not removed under its own feet.
        if (int result = stopService(out, err); result != 0)
            return result;
    }

    if (!base::win::ServiceController::remove(kServiceName))
    {
        err << "Failed to remove the service." << std::endl;
        return kExitFailure;
    }
    out << "The service was successfully deleted." << std::endl;
    return 0;
}

void showHelp(std::ostream& out)
{
    out << "orvel_host_service [switch]" << std::endl
        << "Available switches:" << std::endl
        << "\t--install\tInstall service" << std::endl
        << "\t--remove\tRemove service" << std::endl
        << "\t--start\tStart service" << std::endl
        << "\t--stop\tStop service" << std::endl
        << "\t--version\tShow version information" << std::endl
        << "\t--help\tShow help" << std::endl;
}

} // namespace

// The order of the tests below decides which switch counts, not the order on the command line:
// "--install --version" prints the version and installs nothing. Unknown switches are passed over,
// so a command line with no others gives -1.
int runServiceCommand(const base::CommandLine& command_line, std::ostream& out, std::ostream& err)
{
    if (command_line.containsSwitch(u"version"))
    {
        out << kVersion << std::endl;
        return 0;
    }
    if (command_line.containsSwitch(u"install"))
        return installService(out, err);
    if (command_line.containsSwitch(u"remove"))
        return removeService(out, err);
    if (command_line.containsSwitch(u"start"))
        return startService(out, err);
    if (command_line.containsSwitch(u"stop"))
        return stopService(out, err);
    if (command_line.containsSwitch(u"help"))
    {
        showHelp(out);
        return 0;
    }
    return -1;
}

int hostServiceMain(int /* argc */, const char* const* /* argv */)
{
    // Comes first so that a crash in any later step of the start is already handled.
    base::installFailureHandler(u"orvel_host_service");
    // The frames and encoder buffers of sessions that ended can then go back to the system.
    base::useSingleHeap();
    // Lives until this function returns, so each exit path below can still write to the log.
    base::ScopedLogging scoped_logging;

    // Takes no arguments, which is why argc and argv go unused. The header and the switch handling
    // below both read the command line it sets up.
    base::CommandLine::init();
    logHeader();

    // The header is already in the log at this point, so a refused start still leaves the version
    // and the system on record.
    if (!integrityCheck())
    {
        LOG(ERROR) << "Integrity check failed. Application stopped";
        std::cerr << "Integrity check failed: the programs of the installation are incomplete "
                     "(see the log). Application stopped."
                  << std::endl;
        return kExitFailure;
    }
    LOG(INFO) << "Integrity check passed successfully";

    // Exit codes are 0 or 1, so -1 cannot be mistaken for one and falls through to the service.
    const int result = runServiceCommand(*base::CommandLine::currentProcess(), std::cout, std::cerr);
    if (result >= 0)
        return result;

    // No command: run as the service itself, under the system's service manager. Sessions come
    // from logind, or without it from the X display of this process's environment.
    if (!base::win::SystemdServiceManager::isStartedBySystemd())
    {
        std::cerr << "The host service runs under the system's service manager; use --start to "
                     "start it or --help for the commands."
                  << std::endl;
        return kExitFailure;
    }

    // Shutdown and reboot are carried out by the login manager; without it they fail.
    base::PowerController::setBackend(std::make_shared<base::LogindPowerBackend>());
    // The service's rule goes to ufw where it is active.
    base::FirewallRules::setCurrent(std::make_shared<base::SystemFirewallRules>());

    // Done before Service exists, so its sockets are opened under the new limit; processes started
    // later inherit it too.
    raiseDescriptorLimit();

    Service service;
    if (!service.exec())
    {
        std::cerr << "The host service could not start; the errors above and its log tell why."
                  << std::endl;
        return kExitFailure;
    }
    return 0;
}

} // namespace host
