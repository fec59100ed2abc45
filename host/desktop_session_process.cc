/*
 * Builds the agent's command line, starts it under a token for the session's user and leaves it
 * running on its own. create() picks the program, obtains the token, launches the process with the
 * secret descriptor and hands the pid to a detached thread that waits for its exit. An object
 * exists only after a successful launch; a failure at any earlier step returns null. It holds just
 * the pid and the uid, so destroying it does not touch the process.
 */
#include "host/desktop_session_process.h"

#include "base/command_line.h"
#include "base/files/base_paths.h"
#include "base/logging.h"
#include "base/strings/unicode.h"
#include "base/threading/scoped_alternate_signal_stack.h"
#include "host/host_settings.h"

#include "base/win/process_util.h"
#include "base/win/user_token.h"

#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

namespace {

constexpr char kAgentFileName[] = "ravlin_desktop_agent";

// Guards the path below, so create() on one thread never reads it while setProgramForTesting()
// writes it on another.
std::mutex g_program_lock;
std::filesystem::path g_program_for_testing;

std::filesystem::path programToStart()
{
    std::scoped_lock lock(g_program_lock);
    if (!g_program_for_testing.empty())
        return g_program_for_testing;
    return DesktopSessionProcess::filePath();
}

} // namespace

DesktopSessionProcess::DesktopSessionProcess(pid_t pid, uid_t uid)
    : pid_(pid),
      uid_(uid)
{
    // Nothing.
}

DesktopSessionProcess::~DesktopSessionProcess() = default;

// static
std::unique_ptr<DesktopSessionProcess> DesktopSessionProcess::create(
    uint32_t session_id, std::u16string_view channel_id, int secret_descriptor, Role role)
{
    const std::filesystem::path program = programToStart();
    if (program.empty())
        return nullptr;

    base::CommandLine command_line(program.u16string());
    command_line.appendSwitch(u"channel_id", channel_id);
    // The two switches exclude each other: a file-transfer agent is never told a capturer. A
    // preference of 0 adds no switch, while 4, for example, passes the text "4".
    if (role == Role::FILE_TRANSFER)
    {
        command_line.appendSwitch(u"file_transfer");
    }
    else if (const uint32_t capturer = HostSettings().preferredVideoCapturer())
    {
        // The settings are the service's own file, which the session's user may not read.
        command_line.appendSwitch(u"video_capturer", base::utf16FromUtf8(std::to_string(capturer)));
    }

    // Each argument stays a separate UTF-8 string, so a space in the program's path cannot split
    // it.
    std::vector<std::string> argv;
    for (const std::u16string& arg : command_line.argv())
        argv.push_back(base::utf8FromUtf16(arg));

    // The agent runs as the session's user with the session's display; it needs nothing more.
    base::win::UserToken token;
    if (!base::win::UserToken::forSession(session_id, &token))
    {
        LOG(WARNING) << "createSessionToken failed";
        return nullptr;
    }

    LOG(INFO) << "Starting " << (role == Role::FILE_TRANSFER ? "file transfer" : "desktop")
              << " agent in session " << session_id << " as '"
              << token.userName() << "': " << base::utf8FromUtf16(command_line.commandLineString());

    pid_t pid = -1;
    if (!base::win::createProcessAsUser(token, argv, &pid, secret_descriptor))
    {
        LOG(WARNING) << "startProcessWithToken failed";
        return nullptr;
    }

    // The service keeps no handle on the agent; its exit status is collected so that no zombie
    // stays behind.
    std::thread([pid]()
    {
        base::ScopedAlternateSignalStack signal_stack;
        int status = 0;
        // A signal can interrupt the wait before the agent has exited, so EINTR starts it again.
        // Any other error ends the thread.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            continue;
    }).detach();

    // The constructor is private, which rules out std::make_unique here.
    return std::unique_ptr<DesktopSessionProcess>(new DesktopSessionProcess(pid, token.uid()));
}

// static
void DesktopSessionProcess::setProgramForTesting(const std::filesystem::path& program)
{
    std::scoped_lock lock(g_program_lock);
    g_program_for_testing = program;
}

// static
std::filesystem::path DesktopSessionProcess::filePath()
{
    std::filesystem::path directory;
    if (!base::BasePaths::currentExecDir(&directory))
    {
        LOG(WARNING) << "currentExecDir failed";
        return {};
    }

    return directory / kAgentFileName;
}

} // namespace host
