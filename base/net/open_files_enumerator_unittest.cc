#include "base/net/open_files_enumerator.h"

#include "base/files/file_tree_test_util.h"
#include "base/files/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace base {

TEST(OpenFilesEnumeratorTest, FilesOfTheFileServerUnderShares)
{
    ScopedTempDir dir;
    const std::filesystem::path& root = dir.path();
    test::writeFile(root, "etc/samba/smb.conf",
                    "[global]\nworkgroup = WG\n[data]\npath = /srv/data\n[printers]\npath = /var/spool/samba\n"
                    "printable = yes\n");
    test::writeFile(root, "etc/passwd", "root:x:0:0:root:/root:/bin/bash\nalice:x:1000:1000::/home/alice:/bin/sh\n");

    // A client's server process holds a shared file, its log and a spooled print job.
    test::writeFile(root, "proc/4100/comm", "smbd\n");
    test::makeLink(root, "proc/4100/fd/10", "/srv/data/report.odt");
    test::makeLink(root, "proc/4100/fd/11", "/var/log/samba/log.smbd");
    test::makeLink(root, "proc/4100/fd/12", "/var/spool/samba/job1");
    test::makeLink(root, "proc/4100/fd/13", "/srv/database/other");
    // Another program that holds a shared file is no network client.
    test::writeFile(root, "proc/4200/comm", "vim\n");
    test::makeLink(root, "proc/4200/fd/3", "/srv/data/notes.txt");

    std::vector<OpenFilesEnumerator::OpenFile> files;
    for (OpenFilesEnumerator enumerator(root); !enumerator.isAtEnd(); enumerator.advance())
        files.push_back(enumerator.file());

    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].id, 1u);
    EXPECT_EQ(files[0].file_path, "/srv/data/report.odt");
    // The fixture's process folder belongs to the user running the test.
    const uid_t uid = getuid();
    EXPECT_EQ(files[0].user_name, uid == 0 ? "root" : uid == 1000 ? "alice" : std::to_string(uid));
}

TEST(OpenFilesEnumeratorTest, NothingWithoutAFileServer)
{
    ScopedTempDir dir;
    EXPECT_TRUE(OpenFilesEnumerator(dir.path()).isAtEnd());
    EXPECT_TRUE(OpenFilesEnumerator().isAtEnd() || std::filesystem::exists("/etc/samba/smb.conf"));
}

} // namespace base
