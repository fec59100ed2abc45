/*
 * Finds the user's home and desktop folders and the running executable from the environment, the
 * passwd database, user-dirs.dirs and /proc. The home folder comes first, since both the default
 * settings folder and the desktop are built from it. userDesktop() only reads the environment and
 * leaves the choice of folder to userDesktopForHome(), which always has an answer. The public
 * operations that can fail work on a local path and assign the output at the end.
 */
#include "base/files/base_paths.h"

#include "base/files/read_symbolic_link.h"
#include "base/logging.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace base {

namespace {

// Takes HOME if it is an absolute path; an unset, empty or relative value falls back to the passwd
// entry of the real user id. Does not check that the folder exists.
bool homeFolder(std::filesystem::path* result, int* error_code)
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
    {
        *result = home;
        return true;
    }

    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when the system names no limit, hence the fixed size for that case.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // A user without an entry is no error to getpwuid_r(): it returns 0 and leaves found null.
    // That case and an unusable folder are reported as ENOENT.
    if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/')
    {
        *error_code = error != 0 ? error : ENOENT;
        return false;
    }

    *result = found->pw_dir;
    return true;
}

// The desktop folder named in a user-dirs.dirs file: a line XDG_DESKTOP_DIR="$HOME/..." or
// XDG_DESKTOP_DIR="/...". Other forms are not valid in that file and are ignored.
bool desktopFromUserDirs(const std::filesystem::path& user_dirs_file,
                         const std::filesystem::path& home, std::filesystem::path* result)
{
    std::ifstream file(user_dirs_file);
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
        // The first line with the prefix decides: if its value is unusable, later lines are not
        // tried.
        if (end == std::string_view::npos)
            return false;
        view = view.substr(0, end);

        // The name must end right after $HOME, so "$HOMEX/desk" is not taken for a folder below
        // the home.
        if (view.starts_with(kHome) && (view.size() == kHome.size() || view[kHome.size()] == '/'))
        {
            view.remove_prefix(kHome.size());
            std::filesystem::path path = home;
            // For "$HOME/Bureau" the view is now "/Bureau". The slash has to go, because appending
            // an absolute path would replace home instead of extending it. "$HOME" and "$HOME/"
            // both give home itself.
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
bool BasePaths::userDesktop(std::filesystem::path* result)
{
    std::filesystem::path home;
    int error_code = 0;
    if (!homeFolder(&home, &error_code))
    {
        PLOG_CODE(ERROR, error_code) << "SHGetFolderPathW failed";
        return false;
    }

    std::filesystem::path config;
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one, so the result never depends on the
    // working directory.
    if (config_home && config_home[0] == '/')
        config = config_home;
    else
        config = home / ".config";

    *result = userDesktopForHome(home, config);
    return true;
}

// static
std::filesystem::path BasePaths::userDesktopForHome(const std::filesystem::path& home,
                                                    const std::filesystem::path& config_dir)
{
    std::filesystem::path desktop;
    if (!desktopFromUserDirs(config_dir / "user-dirs.dirs", home, &desktop))
        desktop = home / "Desktop";
    return desktop;
}

// static
bool BasePaths::userHome(std::filesystem::path* result)
{
    std::filesystem::path home;
    int error_code = 0;
    if (!homeFolder(&home, &error_code))
    {
        PLOG_CODE(ERROR, error_code) << "SHGetFolderPathW failed";
        return false;
    }

    *result = std::move(home);
    return true;
}

// static
bool BasePaths::currentExecFile(std::filesystem::path* result)
{
    std::filesystem::path path;
    int error_code = 0;
    if (!readSymbolicLink("/proc/self/exe", &path, &error_code))
    {
        PLOG_CODE(ERROR, error_code) << "GetModuleFileNameW failed";
        return false;
    }

    *result = std::move(path);
    return true;
}

// static
bool BasePaths::currentExecDir(std::filesystem::path* result)
{
    std::filesystem::path exec_file;
    if (!currentExecFile(&exec_file))
    {
        LOG(ERROR) << "currentExecFile failed";
        return false;
    }

    *result = exec_file.parent_path();
    return true;
}

} // namespace base
