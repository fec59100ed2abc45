/*
 * Builds a small dpkg database in a temporary directory and checks what the reader makes of it.
 * The helpers write files and set their modification times, since the reader takes install dates
 * from those times. One test then covers both file list names, the accepted and refused states, a
 * broken name and a root without a database.
 */
#include "base/applications_reader.h"

#include "base/files/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace base {

namespace {

void write(const std::filesystem::path& path, const std::string& text)
{
    // Does nothing when the directory exists already, so several files can share one.
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so no later flush can change the
    // time that setTime() sets.
    std::ofstream(path, std::ios::binary) << text;
}

void setTime(const std::filesystem::path& path, int64_t seconds)
{
    // The file clock may count from another epoch than Unix time, hence the conversion.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

} // namespace

TEST(ApplicationsReaderTest, InstalledPackages)
{
    ScopedTempDir dir;
    // The " ." line is not blank, so it does not end the first paragraph. The last paragraph has
    // no newline at its end and must still be found.
    write(dir.path() / "var/lib/dpkg/status",
          "Package: editor\nStatus: install ok installed\nPriority: optional\n"
          "Maintainer: Jane Doe <jane@example.org>\nArchitecture: amd64\nVersion: 2:9.0-1\n"
          "Description: an editor\n with a long\n .\n description\n\n"
          "Package: libfoo1\nStatus: hold ok installed\nMaintainer: Team\nArchitecture: amd64\n"
          "Multi-Arch: same\nVersion: 1.2\n\n"
          "Package: gone\nStatus: deinstall ok config-files\nVersion: 3\n\n"
          "Package: half\nStatus: install ok half-installed\nVersion: 4\n\n"
          "Package: odd\xFF\nStatus: install ok installed\nVersion: 5");
    // Noon UTC keeps the local date the same in every time zone within 12 hours.
    write(dir.path() / "var/lib/dpkg/info/editor.list", "/usr/bin/editor\n");
    setTime(dir.path() / "var/lib/dpkg/info/editor.list", 1700049600);
    write(dir.path() / "var/lib/dpkg/info/libfoo1:amd64.list", "/usr/lib/libfoo.so.1\n");
    setTime(dir.path() / "var/lib/dpkg/info/libfoo1:amd64.list", 1600084800);

    const ApplicationsReader reader(dir.path());
    const std::vector<ApplicationsReader::Application>& applications = reader.applications();
    ASSERT_EQ(applications.size(), 3u);
    EXPECT_EQ(applications[0].name, "editor");
    EXPECT_EQ(applications[0].version, "2:9.0-1");
    EXPECT_EQ(applications[0].publisher, "Jane Doe");
    EXPECT_EQ(applications[0].install_date, "20231115");
    EXPECT_EQ(applications[1].name, "libfoo1");
    EXPECT_EQ(applications[1].publisher, "Team");
    EXPECT_EQ(applications[1].install_date, "20200914");
    // The byte FF is not valid UTF-8 and comes back as U+FFFD, which is EF BF BD.
    EXPECT_EQ(applications[2].name, "odd\xEF\xBF\xBD");
    EXPECT_EQ(applications[2].install_date, "");

    ScopedTempDir empty;
    EXPECT_TRUE(ApplicationsReader(empty.path()).applications().empty());
}

} // namespace base
