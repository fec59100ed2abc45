/*
 * Writes the opening lines of a log: program and system, memory, the session the process runs in,
 * its user and its rights. Each function stands alone and reports a failed query as a warning in
 * the log, so the caller has nothing to handle. The session is looked up among the records of the
 * current SessionSource, and admin rights are judged from the user ID and group membership.
 */
#include "host/host_log_header.h"

#include "base/command_line.h"
#include "base/logging.h"
#include "base/strings/unicode.h"
#include "base/sys_info.h"
#include "base/win/process_util.h"
#include "base/win/session_info.h"
#include "base/win/session_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace host {

namespace {

// The session this process belongs to: the one whose display it draws on, else the one of its
// user.
bool processSessionId(base::win::SessionId* session_id)
{
    // False when the sessions cannot be listed or none matches; the output is then left untouched.
    std::vector<base::win::SessionRecord> sessions;
    if (!base::win::SessionSource::current()->sessions(&sessions))
        return false;

    const char* display = getenv("DISPLAY");
    // All displays are compared before any user ID. If a user has sessions on :0 and :1 and
    // DISPLAY is :1, a single pass testing both would stop at the first session.
    for (const base::win::SessionRecord& session : sessions)
    {
        if (display && session.display == display)
        {
            *session_id = session.id;
            return true;
        }
    }
    for (const base::win::SessionRecord& session : sessions)
    {
        // With several sessions of one user, the first listed wins.
        if (session.uid == getuid())
        {
            *session_id = session.id;
            return true;
        }
    }
    return false;
}

} // namespace

void writeProgramLogLines(const base::CommandLine& command_line)
{
    LOG(INFO) << "Version: " << "2.10.0.0";
    LOG(INFO) << "Git branch: " << "";
    LOG(INFO) << "Git commit: " << "";
    LOG(INFO) << "Command line: " << base::utf8FromUtf16(command_line.commandLineString());
    LOG(INFO) << "OS: " << base::SysInfo::operatingSystemName()
              << " (version: " << base::SysInfo::operatingSystemVersion()
              << " arch: " << base::SysInfo::operatingSystemArchitecture() << ")";
    LOG(INFO) << "CPU: " << base::SysInfo::processorName()
              << " (vendor: " << base::SysInfo::processorVendor() << " packages: "
              << base::SysInfo::countProcessors(base::SysInfo::kRelationProcessorPackage)
              << " cores: "
              << base::SysInfo::countProcessors(base::SysInfo::kRelationProcessorCore)
              << " threads: " << base::SysInfo::countLogicalProcessors() << ")";
}

void writeMemoryLogLines()
{
    struct sysinfo memory;
    if (sysinfo(&memory) != 0)
    {
        PLOG(WARNING) << "GlobalMemoryStatusEx failed";
        return;
    }

    // The counts are in units of mem_unit bytes, and 64 bits keep the product from overflowing
    // where long is 32 bits wide. For example, 4194304 units of 4096 bytes, shifted right by 20,
    // give 16384 MB.
    const uint64_t unit = memory.mem_unit ? memory.mem_unit : 1;
    LOG(INFO) << "Total physical memory: " << ((memory.totalram * unit) >> 20)
              << "MB (free: " << ((memory.freeram * unit) >> 20) << "MB)";
    LOG(INFO) << "Total page file: " << ((memory.totalswap * unit) >> 20)
              << "MB (free: " << ((memory.freeswap * unit) >> 20) << "MB)";
    // Virtual memory here means RAM plus swap, not the address space of the process.
    LOG(INFO) << "Total virtual memory: " << (((memory.totalram + memory.totalswap) * unit) >> 20)
              << "MB (free: " << (((memory.freeram + memory.freeswap) * unit) >> 20) << "MB)";
}

void writeSessionLogLines()
{
    base::win::SessionId session_id = base::win::kInvalidSessionId;
    if (!processSessionId(&session_id))
    {
        // The code is given outright, since a search that finds no match sets no errno.
        PLOG_CODE(WARNING, ESRCH) << "ProcessIdToSessionId failed";
        return;
    }

    base::win::SessionInfo session_info(session_id);
    // The ID came from a listing made earlier, so the details are checked before use.
    if (!session_info.isValid())
    {
        LOG(WARNING) << "Unable to get session info";
        return;
    }

    LOG(INFO) << "Process session ID: " << session_id;
    LOG(INFO) << "Running in user session: '" << session_info.userName() << "'";
    LOG(INFO) << "Session connect state: "
              << base::win::SessionInfo::connectStateToString(session_info.connectState());
    LOG(INFO) << "WinStation name: '" << session_info.winStationName() << "'";
    LOG(INFO) << "Domain name: '" << session_info.domain() << "'";
}

void writeUserLogLine()
{
    std::string user_name;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r() returns its error instead of setting errno, and a user without an entry gives 0
    // with a null result, logged as ENOENT. The name points into the local buffer, so it is copied
    // out. On failure the line below is still written, with an empty name.
    const int error = getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found);
    if (error == 0 && found)
        user_name = std::string(found->pw_name).substr(0, 64);
    else
        PLOG_CODE(WARNING, error ? error : ENOENT) << "GetUserNameW failed";
    LOG(INFO) << "Running as user: '" << user_name << "'";
}

void writeRightsLogLines()
{
    LOG(INFO) << "Member of admins group: " << (isMemberOfAdmins() ? "Yes" : "No");
    LOG(INFO) << "Process elevated: " << (base::win::isProcessElevated() ? "Yes" : "No");
    // Includes the console lines, so a caller of this function that also calls
    // writeConsoleLogLines() gets them twice.
    writeConsoleLogLines();
}

void writeConsoleLogLines()
{
    LOG(INFO) << "Active console session ID: "
              << base::win::SessionSource::current()->activeConsoleSessionId();
    LOG(INFO) << "Computer name: '" << base::SysInfo::computerName() << "'";
}

bool isMemberOfAdmins()
{
    // Root counts as an admin whatever its groups are.
    if (geteuid() == 0)
        return true;

    // A size of 0 asks for the number of groups alone. On failure it is -1, which std::max turns
    // into an empty vector instead of a huge size.
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
    if (count < 0 || getgroups(count, groups.data()) < 0)
    {
        PLOG(WARNING) << "CheckTokenMembership failed";
        return false;
    }

    for (const char* name : { "sudo", "wheel", "admin" })
    {
        // The entry lies in storage that the next getgrnam() may overwrite, so it is used within
        // this pass. A group that the system lacks gives null and is skipped.
        const struct group* entry = getgrnam(name);
        if (entry && std::find(groups.begin(), groups.end(), entry->gr_gid) != groups.end())
            return true;
    }
    return false;
}

} // namespace host
