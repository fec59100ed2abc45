#ifndef BASE_WIN_USER_ACCOUNT_H
#define BASE_WIN_USER_ACCOUNT_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace base::win {

// A local account as the password database describes it.
struct UserAccount
{
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::string name;
    std::string home;
    std::string shell;

    // False when the database has no entry for |uid|.
    static bool fromUid(uid_t uid, UserAccount* result);
    static bool fromName(const std::string& name, UserAccount* result);

    // The primary group followed by every supplementary group of the account.
    bool groups(std::vector<gid_t>* result) const;
};

// The computer's short host name (the "domain" of local accounts).
std::string localHostName();

// The user's runtime folder (/run/user/<uid>) when it exists; empty otherwise.
std::string userRuntimeDirectory(uid_t uid);

} // namespace base::win

#endif // BASE_WIN_USER_ACCOUNT_H
