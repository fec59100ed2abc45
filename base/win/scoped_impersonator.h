#ifndef BASE_WIN_SCOPED_IMPERSONATOR_H
#define BASE_WIN_SCOPED_IMPERSONATOR_H

#include <sys/types.h>

#include <vector>

namespace base::win {

class UserToken;

// Makes file access on the calling thread use the rights of another user for the life of the
// object: the thread's file-system uid and gid and its supplementary groups change, nothing else
// of the process does (the effective uid, shared by all threads, stays). A process that does not
// run as root cannot take another user's rights; it keeps acting as itself. Created, used and
// destroyed on one thread; the destructor reverts.
class ScopedImpersonator
{
public:
    ScopedImpersonator();
    ~ScopedImpersonator();

    ScopedImpersonator(const ScopedImpersonator&) = delete;
    ScopedImpersonator& operator=(const ScopedImpersonator&) = delete;

    bool loggedOnUser(const UserToken& token);
    // Acts as |uid| with primary group |gid| and the account's supplementary groups.
    bool loggedOnUser(uid_t uid, gid_t gid);
    // Does nothing when not impersonating.
    void revertToSelf();

    bool isImpersonating() const { return impersonated_; }

    // The user whose rights file access on the calling thread uses now.
    static uid_t currentUser();

private:
    bool impersonate(uid_t uid, gid_t gid, const std::vector<gid_t>& groups);

    bool impersonated_ = false;
    gid_t saved_gid_ = 0;
    std::vector<gid_t> saved_groups_;
};

} // namespace base::win

#endif // BASE_WIN_SCOPED_IMPERSONATOR_H
