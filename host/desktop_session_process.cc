#include "host/desktop_session_process.h"

#include "base/command_line.h"
#include "base/files/base_paths.h"
#include "base/logging.h"
#include "base/strings/unicode.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace host {

namespace {

constexpr char kAgentFileName[] = "ravlin_desktop_agent";

// Records on the report pipe; each is written whole (far below the pipe's atomic size).
struct Report
{
    int32_t kind; // 0: the agent's pid, 1: an errno.
    int32_t value;
};

void writeReport(int fd, int32_t kind, int32_t value)
{
    Report report{ kind, value };
    [[maybe_unused]] ssize_t written = write(fd, &report, sizeof(report));
}

// Runs |argv| in a grandchild that belongs to no one here, so the service never has to reap it.
// Returns the agent's pid, or -1 with errno set to why it could not be started.
pid_t startDetached(const std::vector<std::string>& argv)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return -1;

    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0)
    {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        errno = error;
        return -1;
    }

    if (child == 0)
    {
        // Only async-signal-safe calls from here on.
        close(report[0]);
        setsid();

        const pid_t agent = fork();
        if (agent < 0)
        {
            writeReport(report[1], 1, errno);
            _exit(1);
        }

        if (agent == 0)
        {
            execv(args[0], args.data());
            writeReport(report[1], 1, errno);
            _exit(127);
        }

        writeReport(report[1], 0, agent);
        _exit(0);
    }

    close(report[1]);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        continue;

    // The write ends close when the middle process has exited and the agent has either run its
    // program (close-on-exec) or reported why not.
    pid_t agent = -1;
    int error = 0;
    for (;;)
    {
        Report record;
        const ssize_t size = read(report[0], &record, sizeof(record));
        if (size < 0 && errno == EINTR)
            continue;
        if (size != sizeof(record))
            break;
        if (record.kind == 0)
            agent = record.value;
        else
            error = record.value;
    }
    close(report[0]);

    if (error || agent <= 0)
    {
        errno = error ? error : ECHILD;
        return -1;
    }
    return agent;
}

} // namespace

DesktopSessionProcess::DesktopSessionProcess(pid_t pid)
    : pid_(pid)
{
    // Nothing.
}

DesktopSessionProcess::~DesktopSessionProcess() = default;

// static
std::unique_ptr<DesktopSessionProcess> DesktopSessionProcess::create(
    uint32_t session_id, std::u16string_view channel_id)
{
    const std::filesystem::path program = filePath();
    if (program.empty())
        return nullptr;

    base::CommandLine command_line(program.u16string());
    command_line.appendSwitch(u"channel_id", channel_id);

    std::vector<std::string> argv;
    for (const std::u16string& arg : command_line.argv())
        argv.push_back(base::utf8FromUtf16(arg));

    LOG(INFO) << "Starting desktop agent in session " << session_id << ": "
              << base::utf8FromUtf16(command_line.commandLineString());

    const pid_t pid = startDetached(argv);
    if (pid < 0)
    {
        PLOG(WARNING) << "execv failed";
        LOG(WARNING) << "startProcessWithToken failed";
        return nullptr;
    }

    return std::unique_ptr<DesktopSessionProcess>(new DesktopSessionProcess(pid));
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
