/*
 * Finds the home and desktop folders for the calling thread: when its file access runs as another
 * user than the process, the home comes from the password database, otherwise base::BasePaths
 * answers for the process's own user.
 */
#include "common/user_folders.h"

#include "base/files/base_paths.h"
#include "base/logging.h"
#include "common/scoped_fs_impersonator.h"

#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace common {

namespace {

bool isActingAsOtherUser()
{
    return ScopedFsImpersonator::currentUser() != geteuid();
}

bool otherUserHome(std::filesystem::path* result)
{
    uid_t uid = ScopedFsImpersonator::currentUser();

    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when it knows no limit; 16384 bytes serve then. The strings of |entry|
    // lie in this buffer.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    int error = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // An unknown uid is no error to getpwuid_r(): it returns 0 and leaves |found| null.
    if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/')
    {
        LOG(ERROR) << "No home folder for uid " << uid;
        return false;
    }

    *result = found->pw_dir;
    return true;
}

} // namespace

// static
bool UserFolders::home(std::filesystem::path* result)
{
    if (!isActingAsOtherUser())
        return base::BasePaths::userHome(result);
    return otherUserHome(result);
}

// static
bool UserFolders::desktop(std::filesystem::path* result)
{
    if (!isActingAsOtherUser())
        return base::BasePaths::userDesktop(result);

    std::filesystem::path home;
    if (!otherUserHome(&home))
        return false;

    *result = base::BasePaths::userDesktopForHome(home, home / ".config");
    return true;
}

} // namespace common
