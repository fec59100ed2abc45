/*
 * Looks up accounts, their groups, the short host name and a user's runtime folder through the C
 * library. Both account lookups use the reentrant calls with a buffer of their own and copy the
 * entry with fill(); groups() then works from the name and gid stored there.
 */
#include "base/win/user_account.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base::win {

namespace {

std::vector<char> passwdBuffer()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    return std::vector<char>(size > 0 ? static_cast<size_t>(size) : 16384);
}

// The entry's pointers lead into the lookup's buffer, which dies when the caller returns, so the
// strings are copied.
void fill(const passwd& entry, UserAccount* result)
{
    result->uid = entry.pw_uid;
    result->gid = entry.pw_gid;
    result->name = entry.pw_name ? entry.pw_name : "";
    result->home = entry.pw_dir ? entry.pw_dir : "";
    result->shell = entry.pw_shell ? entry.pw_shell : "";
}

} // namespace

// static
bool UserAccount::fromUid(uid_t uid, UserAccount* result)
{
    std::vector<char> buffer = passwdBuffer();
    passwd entry;
    passwd* found = nullptr;
    // A missing entry is no error for getpwuid_r: it returns 0 and leaves |found| null, so both
    // are tested.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    fill(entry, result);
    return true;
}

// static
bool UserAccount::fromName(const std::string& name, UserAccount* result)
{
    std::vector<char> buffer = passwdBuffer();
    passwd entry;
    passwd* found = nullptr;
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    fill(entry, result);
    return true;
}

bool UserAccount::groups(std::vector<gid_t>* result) const
{
    int count = 32;
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        result->resize(static_cast<size_t>(count));
        int wanted = count;
        if (getgrouplist(name.c_str(), gid, result->data(), &wanted) != -1)
        {
            result->resize(static_cast<size_t>(wanted));
            return true;
        }
        // With 40 groups the first try at 32 fails and sets |wanted| to 40, which sizes the next
        // one. If the reported count did not grow, the size doubles.
        count = wanted > count ? wanted : count * 2;
    }
    return false;
}

std::string localHostName()
{
    char buffer[256] = {};
    // The last byte is withheld and stays zero, so the name is terminated even when it fills the
    // rest.
    if (gethostname(buffer, sizeof(buffer) - 1) != 0)
        return {};
    std::string name(buffer);
    // Local accounts belong to the computer, named without its DNS domain.
    size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

std::string userRuntimeDirectory(uid_t uid)
{
    std::string path = "/run/user/" + std::to_string(uid);
    struct stat info;
    // A folder owned by another user counts as absent.
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid)
        return {};
    return path;
}

} // namespace base::win
