/*
 * Redirects the configuration folder and the encryption key to a temporary folder for the object's
 * lifetime.
 */
#include "client/scoped_user_folders_test_util.h"

#include "base/crypto/os_crypt.h"

#include <cstdlib>

namespace client::test {

ScopedUserFolders::ScopedUserFolders()
{
    // Copied before setenv(), which may invalidate the returned pointer; an unset variable leaves
    // the optional empty.
    if (const char* old = std::getenv("XDG_CONFIG_HOME"))
        saved_config_home_ = old;
    setenv("XDG_CONFIG_HOME", (folder_.path() / "config").c_str(), 1);
    base::OSCrypt::setKeyFolderForTesting(folder_.path() / "key");
}

ScopedUserFolders::~ScopedUserFolders()
{
    base::OSCrypt::setKeyFolderForTesting({});
    if (saved_config_home_)
        setenv("XDG_CONFIG_HOME", saved_config_home_->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace client::test
