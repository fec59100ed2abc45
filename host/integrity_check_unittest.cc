/*
 * Builds a folder with three 6000-byte components for each case, lets the case spoil or vary it,
 * and compares the verdict of the overload that takes a path. That overload lets the test name any
 * program as the running one without starting it. The overload without arguments is tested on the
 * test program itself.
 */
#include "host/integrity_check.h"

#include "base/files/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace host {

namespace {

void writeFile(const std::filesystem::path& path, size_t size)
{
    // Opening truncates an existing file, so a case can shrink a 6000-byte component to 5119
    // bytes. The stream closes on return, so the size is complete before the check reads it.
    std::ofstream file(path, std::ios::binary);
    file << std::string(size, 'x');
}

TEST(IntegrityCheckTest, Cases)
{
    using Path = std::filesystem::path;
    struct Case
    {
        const char* name;
        std::function<void(const Path& dir)> change;
        const char* running;
        bool result;
    } cases[] = {
        { "all sound, run as the service", [](const Path&) {}, "ravlin_host_service", true },
        { "all sound, run as the main program", [](const Path&) {}, "ravlin", true },
        { "exactly the minimum size", [](const Path& dir) { writeFile(dir / "ravlin", 5120); },
          "ravlin_host_service", true },
        { "one byte short", [](const Path& dir) { writeFile(dir / "ravlin_desktop_agent", 5119); },
          "ravlin_host_service", false },
        { "a folder in place of the agent",
          [](const Path& dir)
          {
              std::filesystem::remove(dir / "ravlin_desktop_agent");
              std::filesystem::create_directory(dir / "ravlin_desktop_agent");
          },
          "ravlin_host_service", false },
        { "a link in place of the agent",
          [](const Path& dir)
          {
              // The link's target is a regular file of 6000 bytes, so a check that followed links
              // would accept it.
              std::filesystem::rename(dir / "ravlin_desktop_agent", dir / "real_agent");
              std::filesystem::create_symlink(dir / "real_agent", dir / "ravlin_desktop_agent");
          },
          "ravlin_host_service", false },
        { "main program missing", [](const Path& dir) { std::filesystem::remove(dir / "ravlin"); },
          "ravlin_host_service", false },
        { "run from a program not in the list",
          [](const Path& dir) { writeFile(dir / "other_program", 9000); }, "other_program", false },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new folder per case keeps one case's changes out of the next.
        base::ScopedTempDir temp;
        for (const char* name : { "ravlin", "ravlin_desktop_agent", "ravlin_host_service" })
            writeFile(temp.path() / name, 6000);
        // Runs after the sound files are written, since the cases remove, rename or overwrite
        // them.
        c.change(temp.path());

        EXPECT_EQ(integrityCheck(temp.path() / c.running), c.result);
    }
}

// The test program is none of the components.
TEST(IntegrityCheckTest, TestProgramIsNotAComponent)
{
    EXPECT_FALSE(integrityCheck());
}

} // namespace

} // namespace host
