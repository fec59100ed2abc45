/*
 * Takes the program from its raw arguments to a verdict on whether it may go on, without needing
 * Qt objects. The arguments are converted and stripped of the password, then the log header is
 * written, then a "hidden" start waits for the input desktop, and the integrity check comes last.
 * Each failure returns at once with its own result and skips the steps after it. The warning box
 * is a separate function, because the caller has to create the application object first.
 */
#include "client/ui-host/host_main_init.h"

#include "base/command_line.h"
#include "base/logging.h"
#include "base/strings/unicode.h"
#include "base/sys_info.h"
#include "base/win/desktop.h"
#include "base/win/process_util.h"
#include "base/win/session_info.h"
#include "base/win/session_source.h"
#include "base/win/session_source_x_display.h"
#include "client/ui-host/command_line_redaction.h"
#include "host/integrity_check.h"
#include "host/host_log_header.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kDefaultDesktopAttempts = 600;
constexpr std::chrono::milliseconds kDefaultDesktopInterval{ 100 };

// Both values are read once when a wait begins, so a change made during a wait counts from the
// next one.
std::atomic<int> g_desktop_attempts{ kDefaultDesktopAttempts };
std::atomic<int64_t> g_desktop_interval_ms{ kDefaultDesktopInterval.count() };

void writeLogHeader(const base::CommandLine& command_line)
{
    host::writeProgramLogLines(command_line);
    host::writeMemoryLogLines();
    host::writeSessionLogLines();
    host::writeUserLogLine();

    host::writeRightsLogLines();
    // Marks the end of the header in the log.
    LOG(INFO) << std::string(53, '#');
}

} // namespace

HostMainInitResult hostMainInit(int argc, char* argv[])
{
    // A null entry becomes an empty string, so the positions of the other arguments stay the same.
    std::vector<std::u16string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(base::utf16FromLocal(argv[i] ? argv[i] : ""));

    // The password of a command-line session start never reaches the log.
    base::CommandLine command_line(base::CommandLine::NO_PROGRAM);
    // Redaction works on the whole list before it is parsed, so a password given as a separate
    // argument after its switch is covered too. Everything below uses this copy.
    command_line.initFromArgv(client::redactedArguments(arguments));

    writeLogHeader(command_line);

    if (command_line.containsSwitch(u"hidden"))
    {
        LOG(INFO) << "Has 'hidden' switch";
        if (!waitForValidInputDesktop())
            return HostMainInitResult::NO_INPUT_DESKTOP;

        // The session's interface: one checked socket of the display is there before Qt starts.
        const char* display = getenv("DISPLAY");
        // An unset or empty DISPLAY skips the check. A display that is refused gives the same
        // result as a wait that ran out.
        if (display && *display && !base::win::SessionSourceXDisplay::mayServeThisProcess(display))
            return HostMainInitResult::NO_INPUT_DESKTOP;
    }

    if (!host::integrityCheck())
    {
        LOG(WARNING) << "Integrity check failed";
        return HostMainInitResult::CHECK_FAILED;
    }

    LOG(INFO) << "Integrity check passed successfully";
    return HostMainInitResult::READY;
}

// Blocks the calling thread. With the defaults it sleeps for up to 600 * 100 ms = 60 seconds, plus
// the time the attempts take.
bool waitForValidInputDesktop()
{
    const int attempts = g_desktop_attempts.load();
    const std::chrono::milliseconds interval(g_desktop_interval_ms.load());

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        // Both calls log their own failure.
        base::Desktop desktop = base::Desktop::inputDesktop();
        // The thread is attached only to a desktop that was really opened; if either step fails,
        // the attempt counts as failed and is repeated.
        if (desktop.isValid() && desktop.setThreadDesktop())
        {
            char name[100 * 2];
            // The name is for the log only: failing to get it does not undo the attachment.
            if (desktop.name(name, sizeof(name)))
                LOG(INFO) << "Attached to desktop: " << name;
            desktop.close();
            return true;
        }

        std::this_thread::sleep_for(interval);
        desktop.close();
    }

    LOG(WARNING) << "Exceeded the number of attempts";
    return false;
}

void setInputDesktopWaitForTesting(int attempts, std::chrono::milliseconds interval)
{
    // Zero or a negative count restores both values and ignores |interval|.
    if (attempts <= 0)
    {
        g_desktop_attempts = kDefaultDesktopAttempts;
        g_desktop_interval_ms = kDefaultDesktopInterval.count();
        return;
    }
    g_desktop_attempts = attempts;
    g_desktop_interval_ms = interval.count();
}

void showIntegrityCheckWarning()
{
    // A free function has no tr() of its own, so the "Host" translation context is named by hand.
    // exec() blocks until the box is closed.
    QMessageBox message_box(QMessageBox::Warning,
                            QCoreApplication::translate("Host", "Warning"),
                            QCoreApplication::translate(
                                "Host",
                                "Application integrity check failed. Components are missing or "
                                "damaged."),
                            QMessageBox::Ok);
    message_box.setDefaultButton(QMessageBox::NoButton);
    message_box.exec();
}
