#include "common/scoped_fs_impersonator.h"

#include "base/logging.h"

#include <cerrno>

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace common {

namespace {

// The glibc wrapper of setgroups() changes every thread of the process; the system call itself
// changes only the calling one.
bool setThreadGroups(const std::vector<gid_t>& groups)
{
    return syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

bool threadGroups(std::vector<gid_t>* groups)
{
    int count = getgroups(0, nullptr);
    if (count < 0)
        return false;

    groups->resize(static_cast<size_t>(count));
    count = getgroups(count, groups->data());
    if (count < 0)
        return false;

    groups->resize(static_cast<size_t>(count));
    return true;
}

bool userGroups(uid_t uid, gid_t gid, std::vector<gid_t>* groups)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    {
        // A user without a passwd entry has its primary group only.
        groups->assign(1, gid);
        return true;
    }

    int count = 32;
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        groups->resize(static_cast<size_t>(count));
        int wanted = count;
        if (getgrouplist(found->pw_name, gid, groups->data(), &wanted) != -1)
        {
            groups->resize(static_cast<size_t>(wanted));
            return true;
        }
        count = wanted > count ? wanted : count * 2;
    }

    return false;
}

} // namespace

ScopedFsImpersonator::ScopedFsImpersonator() = default;

ScopedFsImpersonator::~ScopedFsImpersonator()
{
    revertToSelf();
}

bool ScopedFsImpersonator::loggedOnUser(uid_t uid, gid_t gid)
{
    revertToSelf();

    if (geteuid() != 0)
    {
        if (uid != geteuid())
            LOG(INFO) << "Not running as root: file access keeps the rights of uid " << geteuid();
        return true;
    }

    std::vector<gid_t> groups;
    if (!userGroups(uid, gid, &groups))
    {
        LOG(WARNING) << "Unable to read the groups of uid " << uid;
        return false;
    }

    if (!threadGroups(&saved_groups_))
    {
        PLOG(WARNING) << "getgroups failed";
        return false;
    }
    saved_gid_ = static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1)));

    if (!setThreadGroups(groups))
    {
        PLOG(WARNING) << "setgroups failed";
        return false;
    }

    setfsgid(gid);
    setfsuid(uid);

    impersonating_ = true;

    if (static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != uid ||
        static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) != gid)
    {
        LOG(WARNING) << "setfsuid/setfsgid failed for uid " << uid << " and gid " << gid;
        revertToSelf();
        return false;
    }

    return true;
}

void ScopedFsImpersonator::revertToSelf()
{
    if (!impersonating_)
        return;

    // Back to the process's own uid first: that restores the capabilities the rest needs.
    setfsuid(geteuid());
    setfsgid(saved_gid_);
    if (!setThreadGroups(saved_groups_))
        PLOG(ERROR) << "setgroups failed";

    impersonating_ = false;
}

// static
uid_t ScopedFsImpersonator::currentUser()
{
    // An invalid id changes nothing and returns the current one.
    return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
}

} // namespace common
