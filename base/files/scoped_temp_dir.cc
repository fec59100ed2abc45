/*
 * Creates a uniquely named folder on construction and deletes its whole tree on destruction,
 * ignoring errors there.
 */
#include "base/files/scoped_temp_dir.h"

#include "base/logging.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace base {

ScopedTempDir::ScopedTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-XXXXXX").native();
    // mkdtemp writes the chosen name over the X's, so pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data()))
        PLOG(FATAL) << "mkdtemp failed";
    path_ = pattern;
}

ScopedTempDir::~ScopedTempDir()
{
    std::error_code error_code;
    // Put back rights that a test may have taken away, so that everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, error_code);
         !error_code && it != std::filesystem::recursive_directory_iterator();
         it.increment(error_code))
    {
        // Rights are added before the increment opens this folder, so a locked one can still be
        // entered. Links are skipped because permissions() would change their target.
        if (it->is_directory(error_code) && !it->is_symlink(error_code))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error_code);
    }
    std::filesystem::remove_all(path_, error_code);
}

} // namespace base
