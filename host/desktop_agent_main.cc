#include "host/desktop_agent_main.h"

#include "base/command_line.h"
#include "base/desktop/desktop_environment_win.h"
#include "base/desktop/session_end_watcher.h"
#include "base/desktop/x11/x_connection_check.h"
#include "base/failure_handler.h"
#include "base/ipc/ipc_child_secret.h"
#include "base/logging.h"
#include "base/memory/free_memory.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/power_backend.h"
#include "base/power_controller.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/unicode.h"
#include "base/sys_info.h"
#include "base/win/session_source_x_display.h"
#include "host/desktop_session_agent.h"
#include "host/file_transfer_agent.h"

#include <X11/Xlib.h>
#include <pwd.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr char kSeparator[] = "#####################################################";

uint64_t toMiB(uint64_t units, uint64_t unit_size)
{
    return units * unit_size / (1024 * 1024);
}

// |display_checked|: the display may be opened for its description.
void logHeader(bool display_checked)
{
    if (!LOG_IS_ON(INFO))
        return;

    LOG(INFO) << "Version: " << "2.10.0.0";
    LOG(INFO) << "Git branch: ";
    LOG(INFO) << "Git commit: ";
    LOG(INFO) << "Command line: "
              << base::utf8FromUtf16(base::CommandLine::currentProcess()->commandLineString());

    utsname name;
    if (uname(&name) == 0)
    {
        LOG(INFO) << "OS: " << name.sysname << " (version: " << name.release << " arch: "
                  << name.machine << ")";
    }

    LOG(INFO) << "CPU: " << base::SysInfo::processorName() << " (vendor: "
              << base::SysInfo::processorVendor() << " threads: " << sysconf(_SC_NPROCESSORS_ONLN)
              << ")";

    struct sysinfo info;
    if (sysinfo(&info) == 0)
    {
        LOG(INFO) << "Total physical memory: " << toMiB(info.totalram, info.mem_unit)
                  << "MB (free: " << toMiB(info.freeram, info.mem_unit) << "MB)";
        LOG(INFO) << "Total page file: " << toMiB(info.totalswap, info.mem_unit)
                  << "MB (free: " << toMiB(info.freeswap, info.mem_unit) << "MB)";
    }
    else
    {
        PLOG(WARNING) << "sysinfo failed";
    }

    // The graphics the agent works with are those of its X display.
    LOG(INFO) << "Video adapters";
    LOG(INFO) << kSeparator;
    const char* display_name = getenv("DISPLAY");
    if (Display* display = display_checked ? XOpenDisplay(nullptr) : nullptr)
    {
        for (int i = 0; i < ScreenCount(display); ++i)
        {
            LOG(INFO) << ServerVendor(display) << " (display: " << (display_name ? display_name : "")
                      << " screen " << i << ": " << DisplayWidth(display, i) << "x"
                      << DisplayHeight(display, i) << ")";
        }
        XCloseDisplay(display);
    }
    LOG(INFO) << kSeparator;

    std::string user_name;
    if (passwd* entry = getpwuid(geteuid()))
        user_name = entry->pw_name;
    LOG(INFO) << "Running as user: '" << user_name << "'";

    char host_name[256] = { 0 };
    gethostname(host_name, sizeof(host_name) - 1);
    LOG(INFO) << "Computer name: '" << host_name << "'";
    LOG(INFO) << kSeparator;
}

} // namespace

void desktopAgentMain(int /* argc */, const char* const* /* argv */)
{
    base::installFailureHandler(u"ravlin_desktop_agent");

    // Taken before anything else opens a descriptor; absent when not started by the service.
    std::optional<base::ByteArray> secret = base::IpcChildSecret::readInChild();
    base::ScopedLogging scoped_logging;

    base::CommandLine::init();

    // Before anything opens the display, the journal's restore included; every later
    // connection is checked again as it is made, since another may take the display's name since.
    base::x11::checkXConnections();
    const char* display = getenv("DISPLAY");
    const bool display_checked =
        base::win::SessionSourceXDisplay::mayServeThisProcess(display ? display : "");
    logHeader(display_checked);

    const base::CommandLine* command_line = base::CommandLine::currentProcess();
    if (!command_line->containsSwitch(u"channel_id"))
    {
        LOG(ERROR) << "Parameter channel_id is not specified";
        return;
    }

    // Log-off and lock of this session are carried out by the login manager.
    base::PowerController::setBackend(std::make_shared<base::LogindPowerBackend>());

    auto message_loop = std::make_unique<base::MessageLoop>(base::MessageLoop::TYPE_ASIO);
    if (!secret.has_value())
        LOG(WARNING) << "No start secret from the service; it will refuse this agent";

    if (command_line->containsSwitch(u"file_transfer"))
    {
        // A file-transfer session's requests, with nothing of the desktop. Each packet's reply
        // is serialized into a buffer of its own; given back by the allocator and faulted in
        // anew for every packet, those buffers took about two fifths of this process's time in
        // a copy, which then fell behind the link on a busy computer.
        base::useSingleHeap();
        auto agent = std::make_unique<host::FileTransferAgent>(message_loop->taskRunner());
        agent->start(command_line->switchValue(u"channel_id"),
                     secret.value_or(base::ByteArray{ 0 }));
        message_loop->run();
        agent.reset();
        return;
    }

    if (!display_checked)
    {
        LOG(ERROR) << "The display's X server is not one this user may use: no desktop is served";
        return;
    }

    base::local_shared_ptr<host::DesktopSessionAgent> agent =
        base::make_local_shared<host::DesktopSessionAgent>(message_loop->taskRunner());
    auto session_end = std::make_unique<base::SessionEndWatcher>(
        message_loop->pumpAsio()->ioContext(), [&agent]() { agent->quit(); },
        [&agent]() { agent->restoreDesktopSettings(); });

    // What an agent of this display that was killed or crashed left changed comes back first.
    base::DesktopEnvironmentWin::restoreLeftChanges();

    uint32_t video_capturer = 0;
    if (command_line->containsSwitch(u"video_capturer") &&
        base::stringToUint(base::utf8FromUtf16(command_line->switchValue(u"video_capturer")),
                           &video_capturer))
    {
        agent->setPreferredVideoCapturer(video_capturer);
    }

    agent->start(command_line->switchValue(u"channel_id"),
                 secret.value_or(base::ByteArray{ 0 }));

    message_loop->run();

    // Its waits belong to the loop.
    session_end.reset();
    agent.reset();
    message_loop.reset();
}
