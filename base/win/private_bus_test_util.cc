/*
 * Starts dbus-daemon with a configuration in a temporary folder and learns its address through a
 * pipe; the destructor ends it. A step that fails leaves the address empty, which isRunning()
 * reports.
 */
#include "base/win/private_bus_test_util.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace base {

PrivateMessageBus::PrivateMessageBus()
{
    if (access("/usr/bin/dbus-daemon", X_OK) != 0)
        return;

    const std::filesystem::path config = temp_.path() / "bus.conf";
    std::ofstream(config)
        << "<busconfig><type>session</type><listen>unix:dir=" << temp_.path().string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>";
    const std::string config_option = "--config-file=" + config.string();

    int fds[2];
    if (pipe(fds) != 0)
        return;
    daemon_ = fork();
    if (daemon_ == 0)
    {
        dup2(fds[1], STDOUT_FILENO);
        execl("/usr/bin/dbus-daemon", "dbus-daemon", "--nofork", "--print-address=1",
              config_option.c_str(), nullptr);
        _exit(127);
    }
    // If the parent kept this end open, read() below would never see the end of file when the
    // daemon fails.
    close(fds[1]);

    std::string address;
    char buffer[512];
    ssize_t size;
    while ((size = read(fds[0], buffer, sizeof(buffer))) > 0)
    {
        address.append(buffer, static_cast<size_t>(size));
        if (address.find('\n') != std::string::npos)
            break;
    }
    close(fds[0]);
    // Without its final newline the address may be cut short and is not used.
    if (!address.empty() && address.back() == '\n')
    {
        address.pop_back();
        address_ = address;
    }
}

PrivateMessageBus::~PrivateMessageBus()
{
    // kill() with -1 would signal every process it may reach.
    if (daemon_ > 0)
    {
        kill(daemon_, SIGTERM);
        waitpid(daemon_, nullptr, 0);
    }
}

} // namespace base
