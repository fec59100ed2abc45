#ifndef COMMON_SCOPED_FS_IMPERSONATOR_H
#define COMMON_SCOPED_FS_IMPERSONATOR_H

#include "base/win/scoped_impersonator.h"

#include <sys/types.h>

namespace common {

// Makes file access on the calling thread use the rights of another user: the thread's
// file-system uid and gid and its supplementary groups change, nothing else of the process does.
// A process that does not run as root cannot take another user's rights; it then keeps acting as
// itself. Created, used and destroyed on one thread; the destructor reverts.
class ScopedFsImpersonator
{
public:
    ScopedFsImpersonator();
    ~ScopedFsImpersonator();

    // Acts as |uid| with primary group |gid| and the user's supplementary groups.
    bool loggedOnUser(uid_t uid, gid_t gid);
    void revertToSelf();

    // The user whose rights file access on the calling thread uses now.
    static uid_t currentUser();

private:
    base::win::ScopedImpersonator impersonator_;

    ScopedFsImpersonator(const ScopedFsImpersonator&) = delete;
    ScopedFsImpersonator& operator=(const ScopedFsImpersonator&) = delete;
};

} // namespace common

#endif // COMMON_SCOPED_FS_IMPERSONATOR_H
