#include "common/file_depacketizer.h"
#include "common/file_packetizer.h"

#include "base/files/scoped_temp_dir.h"
#include "common/file_transfer_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <optional>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace common {

namespace {

constexpr uint32_t kFirst = proto::FilePacket::FIRST_PACKET;
constexpr uint32_t kLast = proto::FilePacket::LAST_PACKET;

proto::FilePacket makePacket(uint32_t flags, const std::string& data, uint64_t file_size = 0)
{
    proto::FilePacket packet;
    packet.set_flags(flags);
    packet.set_data(data);
    packet.set_file_size(file_size);
    return packet;
}

std::vector<proto::FilePacket> readAllPackets(FilePacketizer* packetizer)
{
    std::vector<proto::FilePacket> packets;
    proto::FilePacketRequest request;
    for (;;)
    {
        std::unique_ptr<proto::FilePacket> packet = packetizer->readNextPacket(request);
        if (!packet)
        {
            ADD_FAILURE() << "read failed";
            break;
        }
        packets.push_back(*packet);
        if (packet->flags() & kLast)
            break;
    }
    return packets;
}

#ifndef SYS_cachestat
#define SYS_cachestat 451
#endif

// The page cache's count of |fd|'s pages that are dirty (written, not handed to the disk yet);
// none where the kernel cannot tell.
std::optional<uint64_t> dirtyPages(int fd)
{
    struct
    {
        uint64_t offset;
        uint64_t length; // 0: to the end of the file.
    } range = { 0, 0 };
    struct
    {
        uint64_t cache;
        uint64_t dirty;
        uint64_t writeback;
        uint64_t evicted;
        uint64_t recently_evicted;
    } stat = {};
    if (syscall(SYS_cachestat, fd, &range, &stat, 0) != 0)
        return std::nullopt;
    return stat.dirty;
}

// The descriptor this process holds open on a file in |folder| (the upload's unnamed file).
int openFileIn(const std::filesystem::path& folder)
{
    std::error_code error_code;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error_code))
    {
        const std::filesystem::path target = std::filesystem::read_symlink(entry, error_code);
        if (!error_code && target.parent_path() == folder)
            return std::stoi(entry.path().filename().native());
    }
    return -1;
}

class FilePacketizerTest : public testing::Test
{
protected:
    std::filesystem::path path(const char* name) const { return temp_dir_.path() / name; }

    base::ScopedTempDir temp_dir_;
};

} // namespace

TEST_F(FilePacketizerTest, RoundTrips)
{
    struct Case
    {
        size_t size;
        std::vector<std::pair<uint32_t, size_t>> packets; // Flags and data size of each packet.
    };

    const Case cases[] = {
        { 0, { { kFirst | kLast, 0 } } },
        { 1, { { kFirst | kLast, 1 } } },
        { 65536, { { kFirst | kLast, 65536 } } },
        { 65537, { { kFirst, 65536 }, { kLast, 1 } } },
        { 3 * 65536 + 5, { { kFirst, 65536 }, { 0, 65536 }, { 0, 65536 }, { kLast, 5 } } },
    };

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.size);

        const std::string content = makeTestData(test.size, static_cast<unsigned>(test.size));
        writeTestFile(path("source"), content);

        std::unique_ptr<FilePacketizer> packetizer = FilePacketizer::create(path("source"));
        ASSERT_TRUE(packetizer);
        std::vector<proto::FilePacket> packets = readAllPackets(packetizer.get());

        ASSERT_EQ(packets.size(), test.packets.size());
        for (size_t i = 0; i < packets.size(); ++i)
        {
            EXPECT_EQ(packets[i].flags(), test.packets[i].first) << "packet " << i;
            EXPECT_EQ(packets[i].data().size(), test.packets[i].second) << "packet " << i;
            // Only the first packet announces the size.
            EXPECT_EQ(packets[i].file_size(), i == 0 ? test.size : 0u) << "packet " << i;
        }

        std::unique_ptr<FileDepacketizer> depacketizer =
            FileDepacketizer::create(path("target"), true);
        ASSERT_TRUE(depacketizer);
        for (const proto::FilePacket& packet : packets)
            EXPECT_TRUE(depacketizer->writeNextPacket(packet));
        depacketizer.reset();

        EXPECT_EQ(readTestFile(path("target")), content);
        EXPECT_EQ(listFolder(temp_dir_.path()),
                  (std::vector<std::string>{ "source", "target" }));
    }
}

TEST_F(FilePacketizerTest, CancelBeforeFirstPacket)
{
    writeTestFile(path("source"), makeTestData(100000));

    std::unique_ptr<FilePacketizer> packetizer = FilePacketizer::create(path("source"));
    ASSERT_TRUE(packetizer);

    proto::FilePacketRequest request;
    request.set_flags(proto::FilePacketRequest::CANCEL);
    std::unique_ptr<proto::FilePacket> packet = packetizer->readNextPacket(request);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->flags(), kLast);
    EXPECT_TRUE(packet->data().empty());
    EXPECT_EQ(packet->file_size(), 0u);
}

TEST_F(FilePacketizerTest, CreateRefusesWhatIsNoRegularFile)
{
    ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);

    EXPECT_FALSE(FilePacketizer::create(path("missing")));
    EXPECT_FALSE(FilePacketizer::create(path("folder")));
    // Would block the worker forever if it were opened like a file.
    EXPECT_FALSE(FilePacketizer::create(path("fifo")));
}

TEST_F(FilePacketizerTest, FileShorterThanAnnouncedIsReadError)
{
    writeTestFile(path("source"), makeTestData(200000));
    std::unique_ptr<FilePacketizer> packetizer = FilePacketizer::create(path("source"));
    ASSERT_TRUE(packetizer);

    proto::FilePacketRequest request;
    ASSERT_TRUE(packetizer->readNextPacket(request));
    ASSERT_EQ(truncate(path("source").c_str(), 70000), 0);
    EXPECT_FALSE(packetizer->readNextPacket(request));
}

TEST_F(FilePacketizerTest, FileChangedDuringDownloadIsReadError)
{
    // Each change comes after the first packet has gone; none may end in a finished download.
    struct Case
    {
        const char* what;
        std::function<void(const std::filesystem::path&)> change;
    } const cases[] = {
        { "rewritten in place, same size", [](const std::filesystem::path& file)
          {
              const int fd = open(file.c_str(), O_WRONLY);
              ASSERT_NE(fd, -1);
              const std::string other = makeTestData(200000, 99);
              ASSERT_EQ(pwrite(fd, other.data(), other.size(), 0), 200000);
              close(fd);
          } },
        { "grown", [](const std::filesystem::path& file)
          {
              const int fd = open(file.c_str(), O_WRONLY | O_APPEND);
              ASSERT_NE(fd, -1);
              ASSERT_EQ(write(fd, "more", 4), 4);
              close(fd);
          } },
        { "cut", [](const std::filesystem::path& file)
          {
              ASSERT_EQ(truncate(file.c_str(), 150000), 0);
          } },
    };

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        writeTestFile(path("source"), makeTestData(200000));
        // An old time, as files mostly have: the change cannot fall into the same clock tick.
        const struct timespec old_times[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
        ASSERT_EQ(utimensat(AT_FDCWD, path("source").c_str(), old_times, 0), 0);
        std::unique_ptr<FilePacketizer> packetizer = FilePacketizer::create(path("source"));
        ASSERT_TRUE(packetizer);

        proto::FilePacketRequest request;
        ASSERT_TRUE(packetizer->readNextPacket(request));
        test.change(path("source"));

        bool failed = false;
        for (int i = 0; i < 4 && !failed; ++i)
        {
            std::unique_ptr<proto::FilePacket> packet = packetizer->readNextPacket(request);
            failed = !packet;
            if (packet)
            {
                EXPECT_FALSE(packet->flags() & kLast);
            }
        }
        EXPECT_TRUE(failed);
    }
}

TEST_F(FilePacketizerTest, FilesOfUnknownSizeAreReadToTheirEnd)
{
    // /proc reports size 0 for a file that has content.
    struct stat st;
    ASSERT_EQ(stat("/proc/version", &st), 0);
    ASSERT_EQ(st.st_size, 0);
    const std::string expected = readTestFile("/proc/version");
    ASSERT_FALSE(expected.empty());

    std::unique_ptr<FilePacketizer> packetizer = FilePacketizer::create("/proc/version");
    ASSERT_TRUE(packetizer);
    std::vector<proto::FilePacket> packets = readAllPackets(packetizer.get());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].file_size(), expected.size());
    EXPECT_EQ(packets[0].data(), expected);

    // A really empty file is still one empty packet.
    writeTestFile(path("empty"), "");
    packetizer = FilePacketizer::create(path("empty"));
    ASSERT_TRUE(packetizer);
    packets = readAllPackets(packetizer.get());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].file_size(), 0u);
    EXPECT_EQ(packets[0].flags(), kFirst | kLast);
}

// A large upload is handed to the disk while it arrives, with flushes in the background; it
// ends whole, and one dropped half-way leaves nothing.
TEST_F(FilePacketizerTest, LargeUploadGoesToDiskWhileItIsWritten)
{
    std::unique_ptr<FileDepacketizer> depacketizer = FileDepacketizer::create(path("big"), false);
    ASSERT_TRUE(depacketizer);
    const int fd = openFileIn(temp_dir_.path());
    ASSERT_NE(fd, -1);

    // What is still only in memory can be told of a file on a disk, by a kernel that counts a
    // file's dirty pages (6.5 and later); elsewhere the rest is checked all the same.
    struct statfs fs;
    ASSERT_EQ(statfs(temp_dir_.path().c_str(), &fs), 0);
    const bool in_memory = fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
    const bool counts_dirty_pages = !in_memory && dirtyPages(fd).has_value();
    if (!counts_dirty_pages)
    {
        std::cout << (in_memory ? "The temporary folder is in memory"
                                : "The kernel does not count a file's dirty pages")
                  << ": what reaches the disk is not checked" << std::endl;
    }

    // Three parts of the size that goes to the disk at a time, past the point where the flushes
    // in the background start; the file is not complete, so nothing has waited for them.
    const uint64_t written = 3 * FileDepacketizer::kWriteBackSize;
    static_assert(3 * FileDepacketizer::kWriteBackSize > FileDepacketizer::kFlushSize);
    const size_t piece_size = 1024 * 1024;
    const std::string content = makeTestData(written + piece_size);
    auto writeAllButLast = [&](FileDepacketizer* target)
    {
        for (uint64_t offset = 0; offset < written; offset += piece_size)
        {
            if (!target->writeNextPacket(makePacket(offset ? 0 : kFirst,
                                                    content.substr(offset, piece_size),
                                                    offset ? 0 : content.size())))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(writeAllButLast(depacketizer.get()));

    // At most the last part is still only in memory.
    if (counts_dirty_pages)
    {
        const uint64_t page_size = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        const std::optional<uint64_t> dirty = dirtyPages(fd);
        ASSERT_TRUE(dirty.has_value());
        EXPECT_LE(*dirty, FileDepacketizer::kWriteBackSize / page_size);
    }

    // Written while a flush ran beside it, and whole.
    EXPECT_TRUE(depacketizer->writeNextPacket(makePacket(kLast, content.substr(written))));
    EXPECT_TRUE(readTestFile(path("big")) == content);

    // Dropped half-way, a flush perhaps still under way: nothing is left.
    depacketizer = FileDepacketizer::create(path("dropped"), false);
    ASSERT_TRUE(depacketizer);
    ASSERT_TRUE(writeAllButLast(depacketizer.get()));
    depacketizer.reset();
    EXPECT_EQ(listFolder(temp_dir_.path()), std::vector<std::string>{ "big" });
}

// Every stream a peer can send that does not describe the file exactly is refused, and nothing
// of it stays on disk; an existing file that was to be replaced keeps its content.
TEST_F(FilePacketizerTest, BrokenUploadsAreRefusedAndLeaveOldFile)
{
    const std::string old_content = "old content";
    const std::string piece = makeTestData(1000);

    struct Case
    {
        const char* name;
        std::vector<proto::FilePacket> packets; // All but the last are accepted.
    };

    const Case cases[] = {
        { "empty packet without LAST_PACKET", { makePacket(kFirst, "", 10) } },
        { "first packet without FIRST_PACKET", { makePacket(0, piece) } },
        { "last packet without FIRST_PACKET", { makePacket(kLast, piece) } },
        { "data beyond the announced size", { makePacket(kFirst, piece, 999) } },
        { "second packet beyond the announced size",
          { makePacket(kFirst, piece, 1500), makePacket(kLast, piece) } },
        { "FIRST_PACKET twice",
          { makePacket(kFirst, piece, 5000), makePacket(kFirst, piece, 5000) } },
        { "LAST_PACKET while bytes remain",
          { makePacket(kFirst, piece, 5000), makePacket(kLast, piece) } },
        { "LAST_PACKET alone announcing bytes", { makePacket(kFirst | kLast, piece, 1001) } },
        { "empty file announcing bytes", { makePacket(kFirst | kLast, "", 10) } },
    };

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        writeTestFile(path("target"), old_content);

        std::unique_ptr<FileDepacketizer> depacketizer =
            FileDepacketizer::create(path("target"), true);
        ASSERT_TRUE(depacketizer);

        for (size_t i = 0; i + 1 < test.packets.size(); ++i)
            EXPECT_TRUE(depacketizer->writeNextPacket(test.packets[i]));
        EXPECT_FALSE(depacketizer->writeNextPacket(test.packets.back()));
        depacketizer.reset();

        EXPECT_EQ(readTestFile(path("target")), old_content);
        EXPECT_EQ(listFolder(temp_dir_.path()), std::vector<std::string>{ "target" });
    }
}

TEST_F(FilePacketizerTest, CancelledOrAbandonedUploadLeavesNoFile)
{
    const std::string piece = makeTestData(65536);

    // Cancelled after one packet: accepted, and the partial data goes with the depacketizer.
    {
        writeTestFile(path("target"), "old");
        std::unique_ptr<FileDepacketizer> depacketizer =
            FileDepacketizer::create(path("target"), true);
        ASSERT_TRUE(depacketizer);
        EXPECT_TRUE(depacketizer->writeNextPacket(makePacket(kFirst, piece, 200000)));
        EXPECT_TRUE(depacketizer->writeNextPacket(makePacket(kLast, "")));
        depacketizer.reset();
        EXPECT_EQ(readTestFile(path("target")), "old");
        EXPECT_EQ(listFolder(temp_dir_.path()), std::vector<std::string>{ "target" });
    }

    // Dropped half-way without any word from the sender.
    {
        std::unique_ptr<FileDepacketizer> depacketizer =
            FileDepacketizer::create(path("new"), false);
        ASSERT_TRUE(depacketizer);
        EXPECT_TRUE(depacketizer->writeNextPacket(makePacket(kFirst, piece, 200000)));
        depacketizer.reset();
        EXPECT_EQ(listFolder(temp_dir_.path()), std::vector<std::string>{ "target" });
    }
}

TEST_F(FilePacketizerTest, UploadKeepsModeOfReplacedFile)
{
    writeTestFile(path("script"), "#!/bin/sh\n");
    ASSERT_EQ(chmod(path("script").c_str(), 0750), 0);

    std::unique_ptr<FileDepacketizer> depacketizer =
        FileDepacketizer::create(path("script"), true);
    ASSERT_TRUE(depacketizer);
    EXPECT_TRUE(depacketizer->writeNextPacket(makePacket(kFirst | kLast, "echo\n", 5)));

    struct stat st;
    ASSERT_EQ(stat(path("script").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_EQ(readTestFile(path("script")), "echo\n");
}

TEST_F(FilePacketizerTest, UploadKeepsOwnerAndExtendedAttributesOfReplacedFile)
{
    writeTestFile(path("shared"), "old");
    ASSERT_EQ(chmod(path("shared").c_str(), 0640), 0);

    // Another owner only where this process may give it (as root); the group we are in.
    const uid_t owner = geteuid() == 0 ? 65534 : geteuid();
    const gid_t group = getegid();
    ASSERT_EQ(chown(path("shared").c_str(), owner, group), 0);

    const char kValue[] = "kept";
    const bool has_xattr =
        setxattr(path("shared").c_str(), "user.orvel.test", kValue, sizeof(kValue), 0) == 0;
    if (!has_xattr)
        std::cout << "No user extended attributes here: " << strerror(errno) << std::endl;

    std::unique_ptr<FileDepacketizer> depacketizer =
        FileDepacketizer::create(path("shared"), true);
    ASSERT_TRUE(depacketizer);
    EXPECT_TRUE(depacketizer->writeNextPacket(makePacket(kFirst | kLast, "new", 3)));
    depacketizer.reset();

    struct stat st;
    ASSERT_EQ(stat(path("shared").c_str(), &st), 0);
    EXPECT_EQ(readTestFile(path("shared")), "new");
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);

    if (has_xattr)
    {
        char value[16] = {};
        EXPECT_EQ(getxattr(path("shared").c_str(), "user.orvel.test", value, sizeof(value)),
                  static_cast<ssize_t>(sizeof(kValue)));
        EXPECT_STREQ(value, kValue);
    }
}

TEST_F(FilePacketizerTest, UploadWithoutOverwriteNeverReplacesLateFile)
{
    std::unique_ptr<FileDepacketizer> depacketizer =
        FileDepacketizer::create(path("target"), false);
    ASSERT_TRUE(depacketizer);

    // Someone else creates the name while the upload runs.
    writeTestFile(path("target"), "theirs");
    EXPECT_FALSE(depacketizer->writeNextPacket(makePacket(kFirst | kLast, "mine", 4)));
    depacketizer.reset();

    EXPECT_EQ(readTestFile(path("target")), "theirs");
    EXPECT_EQ(listFolder(temp_dir_.path()), std::vector<std::string>{ "target" });
}

TEST_F(FilePacketizerTest, CreateRefusesFolderTargetsAndMissingFolders)
{
    ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);

    EXPECT_FALSE(FileDepacketizer::create(path("folder"), true));
    EXPECT_FALSE(FileDepacketizer::create(temp_dir_.path() / "missing" / "file", true));
    EXPECT_EQ(listFolder(temp_dir_.path()), std::vector<std::string>{ "folder" });
}

} // namespace common
