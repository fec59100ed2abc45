#ifndef HOST_SERVICE_PROCESS_TEST_UTIL_H
#define HOST_SERVICE_PROCESS_TEST_UTIL_H

#include "base/memory/byte_array.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host::test {

// The real host service program, installed in a temporary folder of its own and run the way the
// service manager runs it (this object is its notification socket). It runs in a mount namespace
// of its own with an empty /run and an empty home of the account: its machine-wide IPC channels
// (/run/ravlin), the machine's login manager and system bus, and the files the session's programs
// keep in the user's home stay out of reach of each other, so it takes the X display of DISPLAY
// as the one console session, of the ordinary account "nobody" (as SUDO_UID names it; the
// service never serves a display as root). Everything it starts (the agent, the session's user
// interface) inherits the namespace. Needs root, as the service itself does.
class ServiceProcess
{
public:
    struct Router
    {
        std::u16string address = u"127.0.0.1";
        uint16_t port = 0;
        base::ByteArray public_key;
    };

    struct Options
    {
        // Installed as "ravlin", the user interface the service starts in the session.
        std::filesystem::path ui_program;
        // One host user with every session type.
        std::u16string user_name = u"operator";
        std::u16string password = u"end to end secret 1";
        // The router the service registers with; none when empty.
        std::optional<Router> router;
        // Called with the installation folder before the service starts.
        std::function<void(const std::filesystem::path&)> prepare;
        // More "NAME=value" entries of the service's environment.
        std::vector<std::string> environment;
    };

    explicit ServiceProcess(Options options);
    // Stops a service still running and ends whatever it left behind.
    ~ServiceProcess();

    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Why the service cannot run here (not root, no mount namespaces); empty when it can.
    static std::string unsupportedReason();
    // The folder of the running test program, where every program of the build lies.
    static std::filesystem::path buildFolder();

    // Creates the installation: the three programs and the settings with a free TCP port.
    bool install(std::string* error);
    // Installs (unless done) and starts the service; returns once it told it is ready. False
    // with |error| otherwise.
    bool start(std::string* error);

    // Runs the installed program with |args| (its command switches) in a namespace of its own
    // where the service manager's unit folder is |units| and |bin| comes first on PATH (for a
    // stand-in of systemctl). Returns the exit code; what it printed goes to |out| and |err|.
    int runCommand(const std::vector<std::string>& args, const std::filesystem::path& units,
                   const std::filesystem::path& bin, std::string* out, std::string* err);

    // Clients are served only once the session's user interface has connected: waits for that
    // (by the service's log); false when it did not happen within |timeout|.
    bool waitForSessionInterface(std::chrono::seconds timeout = std::chrono::seconds(60)) const;

    // SIGTERM, as the service manager stops it. Returns the exit code, 128 + the signal for a
    // killed process, or -1 when it had not ended after |timeout| (it is then killed).
    int stop(std::chrono::seconds timeout = std::chrono::seconds(60));

    // Runs |argv| as another process of the session's user on the service's machine (in its
    // namespace); -1 on failure.
    pid_t spawn(const std::vector<std::string>& argv);
    // The exit code of a spawned process, -1 when it did not end in time (it is then killed).
    static int waitProcess(pid_t pid, std::chrono::seconds timeout);

    // Processes running a program of the installation folder, as "pid path".
    std::vector<std::string> processesLeft() const;
    // Waits until processesLeft() is empty; false when something was still running at the end.
    bool waitNoProcessLeft(std::chrono::seconds timeout) const;

    // Everything the service told its manager (one entry per notification).
    std::vector<std::string> notifications();
    // Lines of the sanitizers (memory errors, leaks, undefined behaviour) that the service or a
    // program it started wrote to standard error, which they share.
    std::vector<std::string> sanitizerReports() const;
    // The standard error of the service and the programs it started.
    std::string errorOutput() const;
    // The log files of |program| ("ravlin_host_service", ...), joined.
    std::string log(const std::string& program) const;

    const std::filesystem::path& folder() const { return folder_; }
    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    void readNotifications(int timeout_ms);
    void killLeftovers();

    const Options options_;
    std::filesystem::path folder_;
    uint16_t port_ = 0;
    int notify_fd_ = -1;
    pid_t pid_ = -1;
    std::vector<std::string> notifications_;
};

} // namespace host::test

#endif // HOST_SERVICE_PROCESS_TEST_UTIL_H
