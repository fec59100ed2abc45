/*
 * Checks the path lookups against a temporary home folder and readSymbolicLink() against links
 * made on the spot. The folder tests steer the code through HOME and XDG_CONFIG_HOME, which belong
 * to the whole process, so a scope guard puts the old values back. Expected paths are built from
 * the temporary folder, and the desktop folders need not exist since only their names are
 * compared.
 */
#include "base/files/base_paths.h"

#include "base/files/read_symbolic_link.h"
#include "base/files/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <unistd.h>

namespace base {

namespace {

// Sets a variable, or removes it for nullopt, until the end of the scope. A variable that was
// unset before is unset again, not left empty.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value)
        : name_(name)
    {
        // Copied before set(), because setenv() may invalidate the string getenv() returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }

    ~ScopedEnvironment() { set(old_); }

private:
    void set(const std::optional<std::string>& value)
    {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }

    // Not a copy: the name must outlive this object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(BasePathsTest, ExecutableFileAndFolder)
{
    std::filesystem::path file;
    std::filesystem::path dir;
    ASSERT_TRUE(BasePaths::currentExecFile(&file));
    ASSERT_TRUE(BasePaths::currentExecDir(&dir));

    EXPECT_TRUE(file.is_absolute());
    EXPECT_TRUE(std::filesystem::equivalent(file, "/proc/self/exe"));
    EXPECT_EQ(dir, file.parent_path());
}

TEST(BasePathsTest, UserFolders)
{
    ScopedTempDir temp;
    const std::filesystem::path home = temp.path();
    ScopedEnvironment home_variable("HOME", home.string());
    // Unset, so that the settings folder is .config below the temporary home and not the one of
    // the user running the test.
    ScopedEnvironment config_variable("XDG_CONFIG_HOME", std::nullopt);

    std::filesystem::path result;
    ASSERT_TRUE(BasePaths::userHome(&result));
    EXPECT_EQ(result, home);

    struct Case
    {
        const char* user_dirs; // nullptr: no user-dirs.dirs file
        std::filesystem::path expected;
    } cases[] = {
        { nullptr, home / "Desktop" },
        { "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home / "Schreibtisch" },
        { "XDG_DESKTOP_DIR=\"/srv/desk top\"\n", "/srv/desk top" },
        { "XDG_DESKTOP_DIR=\"$HOME\"\n", home },
        { "XDG_DESKTOP_DIR=\"$HOMEX/desk\"\n", home / "Desktop" },
        { "XDG_DESKTOP_DIR=\"relative\"\n", home / "Desktop" },
        { "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n", home / "Desktop" },
    };

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.user_dirs ? test.user_dirs : "no file");
        // Clears what the previous case wrote; otherwise the case without a file would read an old
        // one.
        std::filesystem::remove_all(home / ".config");
        if (test.user_dirs)
        {
            std::filesystem::create_directories(home / ".config");
            // The temporary stream closes at the end of the statement, so the text is on disk
            // before userDesktop() reads it.
            std::ofstream(home / ".config" / "user-dirs.dirs") << test.user_dirs;
        }

        std::filesystem::path desktop;
        ASSERT_TRUE(BasePaths::userDesktop(&desktop));
        EXPECT_EQ(desktop, test.expected);
    }
}

// Another user's desktop: only the given folders count, never this process's environment.
TEST(BasePathsTest, DesktopForOtherHome)
{
    ScopedTempDir temp;
    const std::filesystem::path home = temp.path() / "other";
    const std::filesystem::path own_config = temp.path() / "own_config";
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(own_config);
    // A decoy: if the environment were consulted, the results below would be /srv/own.
    std::ofstream(own_config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"/srv/own\"\n";
    ScopedEnvironment config_variable("XDG_CONFIG_HOME", own_config.string());

    EXPECT_EQ(BasePaths::userDesktopForHome(home, home / ".config"), home / "Desktop");

    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
    EXPECT_EQ(BasePaths::userDesktopForHome(home, home / ".config"), home / "Bureau");
}

TEST(BasePathsTest, LongLinkIsReadWhole)
{
    ScopedTempDir temp;
    const std::filesystem::path& dir = temp.path();

    // Longer than the first buffers tried; the target need not exist.
    std::string target = "/";
    // Each round adds 24 characters to the leading slash, so the loop ends after 125 rounds at
    // 3001, and "end" makes 3004. That stays below Linux's path limit of 4096, and each component
    // is short enough for a file name.
    while (target.size() < 3000)
        target += "folder_with_a_long_name/";
    target += "end";

    std::filesystem::create_symlink(target, dir / "link");

    std::filesystem::path result;
    int error_code = 0;
    ASSERT_TRUE(readSymbolicLink(dir / "link", &result, &error_code));
    EXPECT_EQ(result.string(), target);

    // Not a link: an error, and the output stays as it was.
    std::ofstream(dir / "file") << "x";
    std::filesystem::path untouched = "unchanged";
    EXPECT_FALSE(readSymbolicLink(dir / "file", &untouched, &error_code));
    // EINVAL is what readlink() reports for an existing file that is not a link.
    EXPECT_EQ(error_code, EINVAL);
    EXPECT_EQ(untouched, "unchanged");
}

} // namespace base
