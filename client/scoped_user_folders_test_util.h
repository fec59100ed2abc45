#ifndef CLIENT_SCOPED_USER_FOLDERS_TEST_UTIL_H
#define CLIENT_SCOPED_USER_FOLDERS_TEST_UTIL_H

#include "base/files/scoped_temp_dir.h"

#include <filesystem>
#include <optional>
#include <string>

namespace client::test {

// A configuration folder (XDG_CONFIG_HOME = path()/config) and a per-user encryption key
// (path()/key) of the test's own, both put back when it goes.
class ScopedUserFolders
{
public:
    ScopedUserFolders();
    ~ScopedUserFolders();

    ScopedUserFolders(const ScopedUserFolders&) = delete;
    ScopedUserFolders& operator=(const ScopedUserFolders&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }

private:
    base::ScopedTempDir folder_;
    std::optional<std::string> saved_config_home_;
};

} // namespace client::test

#endif // CLIENT_SCOPED_USER_FOLDERS_TEST_UTIL_H
