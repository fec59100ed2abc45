/*
 * Checks that the programs in kComponents are regular files of sufficient size in one folder, and
 * that the running executable is one of them. Both integrityCheck overloads only work out the
 * folder and the executable's path; checkComponents does the rest and stops at the first failure.
 * Finding the executable in the list does not end the loop, so the remaining components are still
 * checked.
 */
#include "host/integrity_check.h"

#include "base/files/base_paths.h"
#include "base/logging.h"

#include <cstdint>
#include <system_error>

namespace host {

namespace {

constexpr const char* kComponents[] = {
    "ravlin",
    "ravlin_desktop_agent",
    "ravlin_host_service"
};

constexpr std::uintmax_t kMinFileSize = 5120;

bool checkComponents(const std::filesystem::path& exec_dir, const std::filesystem::path& exec_file)
{
    bool exec_found = false;

    for (const char* component : kComponents)
    {
        const std::filesystem::path path = exec_dir / component;
        // Compares the spelling of the two paths without asking the file system, so |exec_dir|
        // must be written just as it stands in |exec_file|.
        if (path == exec_file)
            exec_found = true;

        // The component itself, not what a link points to: a link is not a component.
        std::error_code error_code;
        const std::filesystem::file_status status =
            std::filesystem::symlink_status(path, error_code);
        // A missing file may set error_code as well; it is let through here so that the next check
        // logs it as missing.
        if (error_code && status.type() != std::filesystem::file_type::not_found)
        {
            LOG(ERROR) << "Failed to get file status " << path << ": " << error_code.message();
            return false;
        }

        if (!std::filesystem::exists(status))
        {
            LOG(ERROR) << "File " << path << " does not exist";
            return false;
        }

        if (!std::filesystem::is_regular_file(status))
        {
            LOG(ERROR) << "File " << path << " is not a file";
            return false;
        }

        const std::uintmax_t size = std::filesystem::file_size(path, error_code);
        // Must come before the size comparison: on failure file_size returns the largest uintmax_t
        // value, which would pass the minimum.
        if (error_code)
        {
            LOG(ERROR) << "Failed to get file status " << path << ": " << error_code.message();
            return false;
        }

        if (size < kMinFileSize)
        {
            LOG(ERROR) << "File " << path << " is not the correct size: " << size;
            return false;
        }
    }

    if (!exec_found)
    {
        LOG(ERROR) << "Current executable file was not found in the list of components";
        return false;
    }

    return true;
}

} // namespace

bool integrityCheck()
{
    std::filesystem::path exec_dir;
    if (!base::BasePaths::currentExecDir(&exec_dir))
    {
        LOG(ERROR) << "Failed to get the directory of the current executable file";
        return false;
    }

    std::filesystem::path exec_file;
    if (!base::BasePaths::currentExecFile(&exec_file))
    {
        LOG(ERROR) << "Failed to get the path to the current executable file";
        return false;
    }

    return checkComponents(exec_dir, exec_file);
}

bool integrityCheck(const std::filesystem::path& exec_file)
{
    // Taking the folder from |exec_file| itself keeps both spellings alike; a bare "ravlin" gives
    // an empty folder and still matches.
    return checkComponents(exec_file.parent_path(), exec_file);
}

} // namespace host
