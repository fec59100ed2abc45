#ifndef BASE_FILES_BASE_PATHS_H
#define BASE_FILES_BASE_PATHS_H

#include <filesystem>

namespace base {

// Where the running executable and the user's folders are. Each operation fills |result| only on
// success; a failure is logged and leaves |result| as it was.
class BasePaths
{
public:
    static bool userDesktop(std::filesystem::path* result);
    static bool userHome(std::filesystem::path* result);

    // The desktop of the user with |home| and the settings folder |config_dir| (where
    // user-dirs.dirs lies): the folder named there, else |home|/Desktop. Reads no environment,
    // so it serves for another user too.
    static std::filesystem::path userDesktopForHome(const std::filesystem::path& home,
                                                    const std::filesystem::path& config_dir);

    // The executable of the process (not of a shared library that runs this code).
    static bool currentExecFile(std::filesystem::path* result);
    static bool currentExecDir(std::filesystem::path* result);

private:
    BasePaths() = delete;
};

} // namespace base

#endif // BASE_FILES_BASE_PATHS_H
