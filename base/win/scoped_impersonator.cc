#include "base/win/scoped_impersonator.h"

#include "base/logging.h"
#include "base/win/user_account.h"
#include "base/win/user_token.h"

#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace base::win {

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

} // namespace

ScopedImpersonator::ScopedImpersonator() = default;

ScopedImpersonator::~ScopedImpersonator()
{
    revertToSelf();
}

bool ScopedImpersonator::loggedOnUser(const UserToken& token)
{
    return impersonate(token.uid(), token.gid(), token.groups());
}

bool ScopedImpersonator::loggedOnUser(uid_t uid, gid_t gid)
{
    std::vector<gid_t> groups;
    UserAccount account;
    if (!UserAccount::fromUid(uid, &account))
    {
        // A user without an account entry has its primary group only.
        groups.assign(1, gid);
    }
    else
    {
        account.gid = gid;
        if (!account.groups(&groups))
        {
            LOG(ERROR) << "Unable to read the groups of uid " << uid;
            return false;
        }
    }
    return impersonate(uid, gid, groups);
}

bool ScopedImpersonator::impersonate(uid_t uid, gid_t gid, const std::vector<gid_t>& groups)
{
    revertToSelf();

    if (geteuid() != 0)
    {
        if (uid != geteuid())
            LOG(INFO) << "Not running as root: file access keeps the rights of uid " << geteuid();
        return true;
    }

    if (!threadGroups(&saved_groups_))
    {
        PLOG(ERROR) << "ImpersonateLoggedOnUser failed";
        return false;
    }
    saved_gid_ = static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1)));

    if (!setThreadGroups(groups))
    {
        PLOG(ERROR) << "ImpersonateLoggedOnUser failed";
        return false;
    }

    setfsgid(gid);
    setfsuid(uid);
    impersonated_ = true;

    // Both calls return the previous id; reading back tells whether the change took.
    if (static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != uid ||
        static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) != gid)
    {
        LOG(ERROR) << "ImpersonateLoggedOnUser failed: uid " << uid << ", gid " << gid;
        revertToSelf();
        return false;
    }

    return true;
}

void ScopedImpersonator::revertToSelf()
{
    if (!impersonated_)
        return;

    // Back to the process's own uid first: that restores the capabilities the rest needs.
    setfsuid(geteuid());
    setfsgid(saved_gid_);
    const bool ret = setThreadGroups(saved_groups_) &&
        static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == geteuid();
    // Going on with another user's rights would be worse than ending.
    CHECK(ret);

    impersonated_ = false;
}

// static
uid_t ScopedImpersonator::currentUser()
{
    // An invalid id changes nothing and returns the current one.
    return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
}

} // namespace base::win
