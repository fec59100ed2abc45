#ifndef COMMON_USER_FOLDERS_H
#define COMMON_USER_FOLDERS_H

#include <filesystem>

namespace common {

// The home and desktop folders of the user whose rights file access on the calling thread uses:
// the process's own user, or the logged-on user a file worker thread acts as.
class UserFolders
{
public:
    static bool home(std::filesystem::path* result);
    static bool desktop(std::filesystem::path* result);

private:
    UserFolders() = delete;
};

} // namespace common

#endif // COMMON_USER_FOLDERS_H
