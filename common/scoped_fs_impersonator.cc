/*
 * Hands its calls to the one base impersonator held as a member; destroying that member is what
 * reverts the thread, so the destructor here needs no code.
 */
#include "common/scoped_fs_impersonator.h"

namespace common {

ScopedFsImpersonator::ScopedFsImpersonator() = default;

ScopedFsImpersonator::~ScopedFsImpersonator() = default;

bool ScopedFsImpersonator::loggedOnUser(uid_t uid, gid_t gid)
{
    return impersonator_.loggedOnUser(uid, gid);
}

void ScopedFsImpersonator::revertToSelf()
{
    impersonator_.revertToSelf();
}

// static
uid_t ScopedFsImpersonator::currentUser()
{
    return base::win::ScopedImpersonator::currentUser();
}

} // namespace common
