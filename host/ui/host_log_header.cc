/*
 * Writes facts about the program, the machine and the user's rights to the log, in separate
 * functions that a caller can mix with lines of its own. The functions share no state, but logging
 * has to be running for their lines to be kept. The admin check is also usable by itself.
 */
#include "host/ui/host_log_header.h"

#include "base/command_line.h"
#include "base/logging.h"
#include "base/strings/unicode.h"
#include "base/sys_info.h"
#include "base/win/process_util.h"
#include "base/win/session_source.h"

#include <algorithm>
#include <vector>

#include <grp.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace host {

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
    // Without the figures there is nothing to print, so the failure is logged and the memory lines
    // are left out.
    if (sysinfo(&memory) != 0)
    {
        PLOG(WARNING) << "GlobalMemoryStatusEx failed";
        return;
    }

    // sysinfo() counts in blocks of mem_unit bytes, and a unit of 0 is taken as 1. The 64-bit type
    // keeps the products from overflowing where long has 32 bits. Shifting by 20 gives MB: 2097152
    // blocks of 4096 bytes are 8192 MB.
    const uint64_t unit = memory.mem_unit ? memory.mem_unit : 1;
    LOG(INFO) << "Total physical memory: " << ((memory.totalram * unit) >> 20)
              << "MB (free: " << ((memory.freeram * unit) >> 20) << "MB)";
    LOG(INFO) << "Total page file: " << ((memory.totalswap * unit) >> 20)
              << "MB (free: " << ((memory.freeswap * unit) >> 20) << "MB)";
    LOG(INFO) << "Total virtual memory: " << (((memory.totalram + memory.totalswap) * unit) >> 20)
              << "MB (free: " << (((memory.freeram + memory.freeswap) * unit) >> 20) << "MB)";
}

void writeRightsLogLines()
{
    LOG(INFO) << "Member of admins group: " << (isMemberOfAdmins() ? "Yes" : "No");
    LOG(INFO) << "Process elevated: " << (base::win::isProcessElevated() ? "Yes" : "No");
    LOG(INFO) << "Active console session ID: "
              << base::win::SessionSource::current()->activeConsoleSessionId();
    LOG(INFO) << "Computer name: '" << base::SysInfo::computerName() << "'";
}

// Root passes at once; other users pass if one of their supplementary groups has the id of a
// listed group. If the groups cannot be read, the answer is no.
bool isMemberOfAdmins()
{
    if (geteuid() == 0)
        return true;

    // A size of 0 only asks for the number of groups, which then sizes the array for the second
    // call.
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
    if (count < 0 || getgroups(count, groups.data()) < 0)
    {
        PLOG(WARNING) << "CheckTokenMembership failed";
        return false;
    }

    for (const char* name : { "sudo", "wheel", "admin" })
    {
        const struct group* entry = getgrnam(name);
        // getgrnam() gives null for a group this system does not have, and that name is skipped.
        // Its result may be overwritten by the next call, so it is used up within the round.
        if (entry && std::find(groups.begin(), groups.end(), entry->gr_gid) != groups.end())
            return true;
    }
    return false;
}

} // namespace host
