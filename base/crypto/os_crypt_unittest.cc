/*
 * Tests OSCrypt against real key files in a temporary folder. The fixture points the key folder at
 * user a's path before each test and restores the default afterwards; switching to user b's path
 * stands in for a second user. The tests cover round trips, file modes, and the refusal of changed
 * blobs, foreign blobs and damaged key files.
 */
#include "base/crypto/os_crypt.h"

#include "base/files/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <stdlib.h>
#include <sys/stat.h>

namespace base {

namespace {

class OSCryptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Only the paths are set. The folders do not exist yet, so the first encryption has to
        // create them, parents included.
        root_ = temp_.path();
        user_a_ = root_ / "a" / "ravlin";
        user_b_ = root_ / "b" / "ravlin";
        OSCrypt::setKeyFolderForTesting(user_a_);
    }

    void TearDown() override
    {
        // The key folder is global, so without this reset later tests would use a path whose
        // temporary folder is gone.
        OSCrypt::setKeyFolderForTesting({});
    }

    ScopedTempDir temp_;
    std::filesystem::path root_;
    std::filesystem::path user_a_;
    std::filesystem::path user_b_;
};

mode_t modeOf(const std::filesystem::path& path)
{
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    // Drops the file type bits, leaving the permissions to compare.
    return info.st_mode & 0777;
}

} // namespace

TEST_F(OSCryptTest, RoundTrip)
{
    // Empty, plain, binary and large input. The explicit length 5 keeps the text from ending at
    // its leading zero byte.
    for (std::string plain : { std::string(), std::string("secret"), std::string("\0\xff\n x", 5),
                               std::string(100000, 'z') })
    {
        std::string blob;
        ASSERT_TRUE(OSCrypt::encryptString(plain, &blob));
        // 29 is 1 version byte + 12 IV bytes + 16 tag bytes.
        EXPECT_EQ(blob.size(), plain.size() + 29);
        EXPECT_EQ(blob.find("secret"), std::string::npos);

        // The old content shows that the result is replaced, even by an empty string.
        std::string result = "old";
        ASSERT_TRUE(OSCrypt::decryptString(blob, &result));
        EXPECT_EQ(result, plain);
    }

    // Random IV per call: two protections of one text differ.
    std::string first, second;
    ASSERT_TRUE(OSCrypt::encryptString("text", &first));
    ASSERT_TRUE(OSCrypt::encryptString("text", &second));
    EXPECT_NE(first, second);
}

TEST_F(OSCryptTest, KeyFileIsPrivate)
{
    std::string blob;
    ASSERT_TRUE(OSCrypt::encryptString("x", &blob));

    std::filesystem::path key_file = user_a_ / "os_crypt.key";
    ASSERT_TRUE(std::filesystem::is_regular_file(key_file));
    EXPECT_EQ(std::filesystem::file_size(key_file), 32u);
    EXPECT_EQ(modeOf(key_file), 0600u);
    EXPECT_EQ(modeOf(user_a_), 0700u);

    // The key made on first use is kept: a later call opens the earlier blob.
    std::string plain;
    EXPECT_TRUE(OSCrypt::decryptString(blob, &plain));
}

TEST_F(OSCryptTest, ChangedBlobIsRefused)
{
    std::string blob;
    ASSERT_TRUE(OSCrypt::encryptString("settings text", &blob));

    // The raw key is read so that the loop can check that it does not turn up in the log.
    std::ifstream key_stream(user_a_ / "os_crypt.key", std::ios::binary);
    std::string key((std::istreambuf_iterator<char>(key_stream)), std::istreambuf_iterator<char>());
    ASSERT_EQ(key.size(), 32u);

    // The 13-byte text gives 42 bytes, and one bit is flipped in each in turn: version, IV,
    // ciphertext and tag. Byte 0 fails the version check, the others fail authentication.
    for (size_t i = 0; i < blob.size(); ++i)
    {
        std::string changed = blob;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);

        testing::internal::CaptureStderr();
        std::string plain = "untouched";
        EXPECT_FALSE(OSCrypt::decryptString(changed, &plain)) << "byte " << i;
        std::string log = testing::internal::GetCapturedStderr();

        EXPECT_EQ(plain, "untouched");
        EXPECT_NE(log.find("Failed to decrypt"), std::string::npos) << log;
        EXPECT_EQ(log.find(key), std::string::npos);
    }

    std::string plain;
    // 28 bytes is one short of the smallest possible blob.
    EXPECT_FALSE(OSCrypt::decryptString(std::string_view(blob).substr(0, 28), &plain));
    EXPECT_FALSE(OSCrypt::decryptString("", &plain));
}

TEST_F(OSCryptTest, OtherUsersBlobIsRefused)
{
    std::string blob;
    ASSERT_TRUE(OSCrypt::encryptString("for a only", &blob));

    // The second user has no key yet: opening does not make one.
    OSCrypt::setKeyFolderForTesting(user_b_);
    std::string plain;
    EXPECT_FALSE(OSCrypt::decryptString(blob, &plain));
    EXPECT_FALSE(std::filesystem::exists(user_b_ / "os_crypt.key"));

    // With a key of its own it still cannot open a's blob.
    std::string own_blob;
    ASSERT_TRUE(OSCrypt::encryptString("for b", &own_blob));
    EXPECT_FALSE(OSCrypt::decryptString(blob, &plain));
    EXPECT_TRUE(OSCrypt::decryptString(own_blob, &plain));
    EXPECT_EQ(plain, "for b");
}

TEST_F(OSCryptTest, DamagedKeyFileIsNotReplaced)
{
    std::string blob;
    ASSERT_TRUE(OSCrypt::encryptString("x", &blob));

    std::filesystem::path key_file = user_a_ / "os_crypt.key";
    // With 31 bytes the file is present but unusable, which must not be treated like a missing
    // key: a new key would make the earlier blob unreadable for good.
    std::filesystem::resize_file(key_file, 31);

    std::string plain;
    EXPECT_FALSE(OSCrypt::encryptString("y", &plain));
    EXPECT_FALSE(OSCrypt::decryptString(blob, &plain));
    EXPECT_EQ(std::filesystem::file_size(key_file), 31u);
}

} // namespace base
