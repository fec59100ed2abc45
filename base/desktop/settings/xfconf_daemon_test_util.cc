/*
 * Starts a real xfconfd as a child process for tests, and freezes, continues or ends it. The
 * methods share pid_, which is positive only if the start succeeded. Those that look at the
 * child's state leave it waitable, so that the destructor alone reaps it. waitForName() belongs
 * after the start, as a spawned daemon is not yet on the bus.
 */
#include "base/desktop/settings/xfconf_daemon_test_util.h"

#include <gio/gio.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>
#include <vector>

namespace base::test {

using namespace std::chrono_literals;

const char kXfconfd[] = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";

XfconfDaemon::XfconfDaemon(const std::string& bus_address)
{
    // This is the daemon's whole environment; nothing is inherited from the test. |envp| points
    // into these strings, so the list must be complete before the pointers are taken and must live
    // until the spawn.
    std::vector<std::string> environment = {
        "DBUS_SESSION_BUS_ADDRESS=" + bus_address,
        "XDG_CONFIG_HOME=" + (home_.path() / "config").string(),
        "XDG_CONFIG_DIRS=" + (home_.path() / "system").string(),
        "HOME=" + home_.path().string(),
        "PATH=/usr/bin:/bin",
    };
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = { const_cast<char*>("xfconfd"), nullptr };
    // Returns an error number instead of setting errno. The pid is unspecified after a failure,
    // hence the explicit -1.
    if (posix_spawn(&pid_, kXfconfd, nullptr, nullptr, argv, envp.data()) != 0)
        pid_ = -1;
}

// Waits for the exit, so the daemon is gone before home_ is destroyed. A stopped process acts on
// SIGTERM only once it is continued, so resume() belongs before this.
XfconfDaemon::~XfconfDaemon()
{
    if (pid_ > 0)
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// Waiting for an exit as well as a stop keeps this from hanging if the daemon dies first; si_code
// then tells the two apart.
bool XfconfDaemon::stop()
{
    siginfo_t info = {};
    // Never kill(-1): every process would have it. The exit is left for the destructor.
    return pid_ > 0 && kill(pid_, SIGSTOP) == 0 &&
           waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOWAIT) == 0 &&
           info.si_code == CLD_STOPPED;
}

bool XfconfDaemon::resume()
{
    siginfo_t info = {};
    return pid_ > 0 && kill(pid_, SIGCONT) == 0 &&
           waitid(P_PID, static_cast<id_t>(pid_), &info, WCONTINUED | WEXITED | WNOWAIT) == 0 &&
           info.si_code == CLD_CONTINUED;
}

// With WNOHANG a running child gives success with si_pid 0, which is why |info| starts zeroed. A
// stopped daemon counts as running. si_status is the exit code or the signal number, depending on
// si_code.
std::string XfconfDaemon::end() const
{
    siginfo_t info = {};
    if (pid_ <= 0)
        return "never started";
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0)
    {
        return std::string();
    }
    return (info.si_code == CLD_EXITED ? "exited with " : "ended by signal ") +
           std::to_string(info.si_status);
}

// Asks the bus itself every 20 ms, which does not start the service. A failed call counts as "not
// yet"; false means no connection or no owner within the time.
bool waitForName(const std::string& bus_address, const char* name)
{
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection)
        return false;

    bool owned = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!owned && std::chrono::steady_clock::now() < deadline)
    {
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply)
        {
            // "(b)" stores a gboolean, which is an int; a C++ bool would be too small for it.
            gboolean has_owner = FALSE;
            g_variant_get(reply, "(b)", &has_owner);
            g_variant_unref(reply);
            owned = has_owner;
        }
        if (!owned)
            std::this_thread::sleep_for(20ms);
    }
    g_object_unref(connection);
    return owned;
}

} // namespace base::test
