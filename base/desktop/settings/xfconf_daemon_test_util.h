#ifndef BASE_DESKTOP_SETTINGS_XFCONF_DAEMON_TEST_UTIL_H
#define BASE_DESKTOP_SETTINGS_XFCONF_DAEMON_TEST_UTIL_H

#include "base/files/scoped_temp_dir.h"

#include <sys/types.h>

#include <string>

namespace base::test {

// Where Xfce's settings daemon is installed (tools/install_deps.sh installs it).
extern const char kXfconfd[];

// Xfce's own settings daemon on a private bus, keeping its files in a folder of its own.
class XfconfDaemon
{
public:
    explicit XfconfDaemon(const std::string& bus_address);
    ~XfconfDaemon();

    XfconfDaemon(const XfconfDaemon&) = delete;
    XfconfDaemon& operator=(const XfconfDaemon&) = delete;

    bool isStarted() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Stops the daemon (SIGSTOP), or lets it go on (SIGCONT), and waits until it has; false when
    // it has ended instead.
    bool stop();
    bool resume();
    // How the daemon ended ("ended by signal 9", "exited with 0"); empty while it runs.
    std::string end() const;

private:
    ScopedTempDir home_;
    pid_t pid_ = -1;
};

// Polls the bus until |name| has an owner; the time-out only guards against a hang.
bool waitForName(const std::string& bus_address, const char* name);

} // namespace base::test

#endif // BASE_DESKTOP_SETTINGS_XFCONF_DAEMON_TEST_UTIL_H
