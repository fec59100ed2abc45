#include "common/user_folders.h"

#include "base/files/base_paths.h"
#include "base/logging.h"
#include "common/scoped_fs_impersonator.h"

#include <fstream>
#include <string>
#include <string_view>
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
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    int error = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/')
    {
        LOG(ERROR) << "No home folder for uid " << uid;
        return false;
    }

    *result = found->pw_dir;
    return true;
}

// XDG_DESKTOP_DIR="$HOME/..." or XDG_DESKTOP_DIR="/..." from the user's user-dirs.dirs.
bool desktopFromUserDirs(const std::filesystem::path& home, std::filesystem::path* result)
{
    std::ifstream file(home / ".config" / "user-dirs.dirs");
    if (!file)
        return false;

    constexpr std::string_view kPrefix = "XDG_DESKTOP_DIR=\"";
    constexpr std::string_view kHome = "$HOME";

    std::string line;
    while (std::getline(file, line))
    {
        std::string_view view(line);
        if (!view.starts_with(kPrefix))
            continue;

        view.remove_prefix(kPrefix.size());
        size_t end = view.find('"');
        if (end == std::string_view::npos)
            return false;
        view = view.substr(0, end);

        if (view.starts_with(kHome) && (view.size() == kHome.size() || view[kHome.size()] == '/'))
        {
            view.remove_prefix(kHome.size());
            std::filesystem::path path = home;
            if (view.size() > 1)
                path /= view.substr(1);
            *result = std::move(path);
            return true;
        }

        if (view.starts_with('/'))
        {
            *result = view;
            return true;
        }
        return false;
    }

    return false;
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

    if (!desktopFromUserDirs(home, result))
        *result = home / "Desktop";
    return true;
}

} // namespace common
