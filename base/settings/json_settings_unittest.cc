/*
 * Checks the JSON settings store against real files in a temporary folder. The fixture points the
 * configuration home and the key folder into it, so objects run through their normal paths without
 * touching the user's own settings. Calls to writeFile and readFile are compared with exact bytes
 * and exact maps, while the object tests rely on scopes: leaving a block runs the destructor,
 * which does the writing. Log text is checked by capturing stderr, so the wording of those
 * messages is under test too.
 */
#include "base/settings/json_settings.h"

#include "base/crypto/os_crypt.h"
#include "base/files/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/resource.h>
#include <sys/stat.h>

namespace base {

namespace {

using Encrypted = JsonSettings::Encrypted;
using Scope = JsonSettings::Scope;

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// Bypasses writeFile, which would refuse to replace a damaged file, so a test can put any bytes in
// place.
void writeRaw(const std::filesystem::path& path, std::string_view content)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(content.data(), static_cast<std::streamsize>(content.size()));
}

mode_t modeOf(const std::filesystem::path& path)
{
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

// Gives each test its own folder and redirects XDG_CONFIG_HOME and the key folder into it. The
// variable is process-wide, so TearDown must put it back for the tests that follow.
class JsonSettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = temp_.path();
        file_ = dir_ / "settings.json";
        OSCrypt::setKeyFolderForTesting(dir_ / "keys");

        // The value is copied because setenv may invalidate the pointer. The flag keeps an unset
        // variable apart from one set to an empty value.
        const char* config_home = std::getenv("XDG_CONFIG_HOME");
        if (config_home)
            saved_config_home_ = config_home;
        had_config_home_ = config_home != nullptr;
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }

    void TearDown() override
    {
        if (had_config_home_)
            setenv("XDG_CONFIG_HOME", saved_config_home_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        OSCrypt::setKeyFolderForTesting({});
    }

    // What writeFile puts on disk for |map|.
    std::string written(const Settings::Map& map)
    {
        EXPECT_TRUE(JsonSettings::writeFile(file_, map, Encrypted::NO));
        return readAll(file_);
    }

    // What readFile makes of |content|; the bool is its result.
    std::pair<bool, Settings::Map> read(std::string_view content,
                                        Encrypted encrypted = Encrypted::NO)
    {
        writeRaw(file_, content);
        // The stale entry shows whether readFile clears the map: it must be gone after success and
        // failure alike.
        Settings::Map map{ { "stale", "entry" } };
        bool result = JsonSettings::readFile(file_, map, encrypted);
        return { result, map };
    }

    ScopedTempDir temp_;
    std::filesystem::path dir_;
    std::filesystem::path file_;
    std::string saved_config_home_;
    bool had_config_home_ = false;
};

} // namespace

TEST_F(JsonSettingsTest, WriterGolden)
{
    struct Case
    {
        Settings::Map map;
        std::string_view golden;
    } const cases[] = {
        { {}, "{}" },
        { { { "Users/1/Name", "x" }, { "Users/size", "1" }, { "z", "y" } },
R"({
    "Users": {
        "1": {
            "Name": "x"
        },
        "size": "1"
    },
    "z": "y"
})" },
        { { { "a/b/c", "1" }, { "a/b/d", "2" }, { "a/e", "3" }, { "f/g", "4" } },
R"({
    "a": {
        "b": {
            "c": "1",
            "d": "2"
        },
        "e": "3"
    },
    "f": {
        "g": "4"
    }
})" },
        // Blank and empty segments vanish.
        { { { "a/ /b", "v" }, { "a//c ", "w" } },
R"({
    "a": {
        "b": "v",
        "c": "w"
    }
})" },
        { { { "k", std::string("\"\\\b\f\n\r\t\x01\x1f/\xC3\xA9\x7f\0z", 15) } },
          "{\n    \"k\": \"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001F/\xC3\xA9\x7f\\u0000z\"\n}" },
    };

    for (const auto& test : cases)
        EXPECT_EQ(written(test.map), test.golden);
}

// The groups here are "a", from "a/b", and "a/b", from "a/b/c". The entries "a" and "a/b" are
// therefore left out, and only "a/b/c" and "d" are written.
TEST_F(JsonSettingsTest, WriterNeverNestsValueAndGroup)
{
    // A value that also names a group (possible only from a hand-edited file) is dropped,
    // so the document stays well formed.
    Settings::Map map{ { "a", "leaf" }, { "a/b", "x" }, { "a/b/c", "y" }, { "d", "z" } };
    EXPECT_EQ(written(map), R"({
    "a": {
        "b": {
            "c": "y"
        }
    },
    "d": "z"
})");

    Settings::Map read_back;
    EXPECT_TRUE(JsonSettings::readFile(file_, read_back, Encrypted::NO));
    EXPECT_EQ(read_back, (Settings::Map{ { "a/b/c", "y" }, { "d", "z" } }));

    EXPECT_EQ(written({ { "", "x" }, { "/", "y" }, { "k", "v" } }), "{\n    \"k\": \"v\"\n}");
}

// Strings and integers in the int64_t range become text, while booleans, null, arrays, 1.5 and
// 18446744073709551615 are dropped without failing the read. Names are joined as they stand, so
// the member " " inside "x y/z" gives the key "x y/z/ ", with its space. Of two equal names the
// first wins.
TEST_F(JsonSettingsTest, ReaderFlattens)
{
    struct Case
    {
        std::string_view content;
        Settings::Map map;
    } const cases[] = {
        { R"({"a": {"b": "x"}, "c": 5, "d": true, "e": null, "f": [1]})",
          { { "a/b", "x" }, { "c", "5" } } },
        { R"({"a": "1", "a": "2"})", { { "a", "1" } } },
        { R"({"n": -9223372036854775808, "big": 18446744073709551615, "f": 1.5})",
          { { "n", "-9223372036854775808" } } },
        { R"({"x y/z": {" ": "v"}})", { { "x y/z/ ", "v" } } },
        { "{\"s\": \"a\\u0000b\"}", { { "s", std::string("a\0b", 3) } } },
        { "", {} },
        { "{}", {} },
    };

    for (const auto& test : cases)
    {
        auto [result, map] = read(test.content);
        EXPECT_TRUE(result) << test.content;
        EXPECT_EQ(map, test.map) << test.content;
    }

    // A missing file is an empty settings set.
    Settings::Map map{ { "stale", "entry" } };
    EXPECT_TRUE(JsonSettings::readFile(dir_ / "missing.json", map, Encrypted::NO));
    EXPECT_TRUE(map.empty());
}

// Each input in the table gets past the empty-file shortcut and fails at a later stage. The last
// is one brace, 10362879 spaces and one brace: 10362881 bytes, one over the limit, so it is
// refused before it is read.
TEST_F(JsonSettingsTest, ReaderFailures)
{
    struct Case
    {
        std::string content;
        std::string_view message;
    } const cases[] = {
        { " \n\t", "The configuration file is damaged: '" },
        { "{} {}", "The configuration file is damaged: '" },
        { "{\"a\": \"b\",}", "The configuration file is damaged: '" },
        { "\xEF\xBB\xBF{}", "The configuration file is damaged: '" },
        { "[\"a\"]", "The configuration file is damaged: '" },
        { "{" + std::string(10362880 - 1, ' ') + "}", "Too big settings file: '" },
    };

    for (const auto& test : cases)
    {
        testing::internal::CaptureStderr();
        auto [result, map] = read(test.content);
        std::string log = testing::internal::GetCapturedStderr();

        EXPECT_FALSE(result);
        EXPECT_TRUE(map.empty());
        EXPECT_NE(log.find(test.message), std::string::npos) << log;
    }

    // The parser's own error codes: 1 empty document, 2 root not singular.
    testing::internal::CaptureStderr();
    // One blank is enough to reach the parser; a file of zero bytes would be accepted as an empty
    // set.
    read(" ");
    read("{} {}");
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("' (1)"), std::string::npos) << log;
    EXPECT_NE(log.find("' (2)"), std::string::npos) << log;

    // A damaged file nested far deeper than any real one is refused, not a stack overflow.
    std::string deep;
    // The iterative parser accepts all 100000 levels; parseObject then refuses them at its depth
    // limit. The closing braces must match, or the parser would report the error and the depth
    // check would go untested.
    for (int i = 0; i < 100000; ++i)
        deep += "{\"a\":";
    deep += "\"x\"" + std::string(100000, '}');
    testing::internal::CaptureStderr();
    auto [deep_result, deep_map] = read(deep);
    log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(deep_result);
    EXPECT_TRUE(deep_map.empty());
    EXPECT_NE(log.find("The configuration file is damaged: '"), std::string::npos) << log;

    // Exactly at the size limit is still read.
    auto [result, map] = read("{" + std::string(10362880 - 2, ' ') + "}");
    // 10362878 spaces plus two braces make 10362880 bytes, and the limit is inclusive.
    EXPECT_TRUE(result);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(JsonSettings::readFile(dir_, map, Encrypted::NO));
    log = testing::internal::GetCapturedStderr();
    // The double quotes inside the single ones come from the path's own stream operator, which
    // quotes its text.
    EXPECT_NE(log.find("Specified configuration file is not a file: '\"" + dir_.string() + "\"'"),
              std::string::npos) << log;
}

// Follows one protected file from writing to reading with the same key, then in the wrong mode and
// with another key folder.
TEST_F(JsonSettingsTest, ProtectedFiles)
{
    Settings::Map map{ { "Router/Address", "router.example" }, { "Router/Key", "0A0B" } };
    ASSERT_TRUE(JsonSettings::writeFile(file_, map, Encrypted::YES));
    EXPECT_EQ(modeOf(file_), 0600u);
    EXPECT_EQ(readAll(file_).find("router.example"), std::string::npos);

    Settings::Map read_back;
    EXPECT_TRUE(JsonSettings::readFile(file_, read_back, Encrypted::YES));
    EXPECT_EQ(read_back, map);

    // The protected form is not JSON, and another user's key does not open it.
    EXPECT_FALSE(JsonSettings::readFile(file_, read_back, Encrypted::NO));
    OSCrypt::setKeyFolderForTesting(dir_ / "other-user");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(JsonSettings::readFile(file_, read_back, Encrypted::YES));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Failed to decrypt config file: '"), std::string::npos) << log;
    EXPECT_TRUE(read_back.empty());
}

// Three ways to be unreadable: JSON cut off in the middle, a file of 10362882 bytes, two over the
// limit, and plain JSON opened in the mode YES. In each, writeFile's trial read fails and the old
// bytes must remain.
TEST_F(JsonSettingsTest, UnreadableFileIsKept)
{
    struct Case
    {
        std::string content;
        Encrypted encrypted;
    } const cases[] = {
        { "{\"Users\": {\"size\": \"3\"", Encrypted::NO },
        { "{" + std::string(10362880, ' ') + "}", Encrypted::NO },
        { "{\"plain\": \"not protected\"}", Encrypted::YES },
    };

    for (const auto& test : cases)
    {
        writeRaw(file_, test.content);

        testing::internal::CaptureStderr();
        EXPECT_FALSE(JsonSettings::writeFile(file_, { { "new", "value" } }, test.encrypted));
        std::string log = testing::internal::GetCapturedStderr();

        EXPECT_NE(log.find("Failed to write config file"), std::string::npos) << log;
        // A plain comparison instead of EXPECT_EQ keeps a mismatch from printing megabytes.
        EXPECT_TRUE(readAll(file_) == test.content);
    }
}

TEST_F(JsonSettingsTest, FailedWriteLeavesOldFileWhole)
{
    const std::string old_content = written({ { "Port", "7050" } });

    // A file-size limit makes the write fail part-way, as a full disk would.
    struct sigaction ignore = {};
    // By default SIGXFSZ ends the process; ignored, it lets write return the error EFBIG instead.
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous_action;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous_action), 0);
    struct rlimit previous_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous_limit), 0);
    struct rlimit limit = previous_limit;
    // Only the soft limit is lowered, so it can be raised again afterwards. The document exceeds
    // 100000 bytes, so the temporary file stops at 4096 and the next write fails.
    limit.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    testing::internal::CaptureStderr();
    bool result =
        JsonSettings::writeFile(file_, { { "Big", std::string(100000, 'x') } }, Encrypted::NO);
    std::string log = testing::internal::GetCapturedStderr();

    setrlimit(RLIMIT_FSIZE, &previous_limit);
    sigaction(SIGXFSZ, &previous_action, nullptr);

    EXPECT_FALSE(result);
    // The text for EFBIG proves that errno survived close and unlink on the failure path.
    EXPECT_NE(log.find("Failed to write config file: File too large"), std::string::npos) << log;
    EXPECT_EQ(readAll(file_), old_content);

    // No temporary file is left behind.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

// Each block is one life of an object: load in the constructor, save at the closing brace. The
// file must therefore be checked after the block, not inside it.
TEST_F(JsonSettingsTest, ObjectLifecycle)
{
    const std::filesystem::path path = dir_ / "config" / "ravlin" / "etc" / "device.json";
    EXPECT_EQ(JsonSettings::filePath(Scope::APPLICATION, "etc", "device"), path);

    {
        JsonSettings settings(Scope::APPLICATION, Encrypted::NO, "etc", "device");
        EXPECT_EQ(settings.filePath(), path);
        EXPECT_TRUE(settings.constMap().empty());
        EXPECT_FALSE(settings.isModified());
    }
    // An object without changes writes nothing and does not even create its folder.
    EXPECT_FALSE(std::filesystem::exists(path.parent_path()));

    {
        JsonSettings settings(Scope::APPLICATION, Encrypted::NO, "etc", "device");
        settings.set("Devices/size", 0u);
    }
    EXPECT_EQ(readAll(path), "{\n    \"Devices\": {\n        \"size\": \"0\"\n    }\n}");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(path.parent_path()), 0700u);

    {
        JsonSettings settings(Scope::APPLICATION, Encrypted::NO, "etc", "device");
        // The default 9 differs from the stored 0, so the result can only come from the file.
        EXPECT_EQ(settings.get<uint32_t>("Devices/size", 9), 0u);
        settings.remove("Devices");
        settings.set("Name", u"\u00e9");
    }
    EXPECT_EQ(readAll(path), "{\n    \"Name\": \"\xC3\xA9\"\n}");

    // An object that could not read its file does not replace it.
    writeRaw(path, "{ damaged");
    {
        // The load fails and the map starts empty. set marks a change, so the destructor does try
        // to write, and writeFile's trial read stops it.
        JsonSettings settings(Scope::APPLICATION, Encrypted::NO, "etc", "device");
        EXPECT_TRUE(settings.constMap().empty());
        testing::internal::CaptureStderr();
        settings.set("Name", "new");
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readAll(path), "{ damaged");
}

TEST_F(JsonSettingsTest, FilePaths)
{
    std::filesystem::path exec_dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(JsonSettings::filePath(Scope::HOST, "etc", "host"), exec_dir / "etc" / "host.json");
    EXPECT_EQ(JsonSettings::filePath(Scope::HOST, "etc", "host.txt"),
              exec_dir / "etc" / "host.json");
    EXPECT_TRUE(JsonSettings::filePath(Scope::HOST, "", "host").empty());
    EXPECT_TRUE(JsonSettings::filePath(Scope::HOST, "etc", "").empty());
    EXPECT_TRUE(JsonSettings::filePath(static_cast<Scope>(2), "etc", "host").empty());
}

// Covers both ways isWritable probes: by creating the missing file, and by opening an existing one
// and making a temporary file beside it. Neither may leave a file behind or change the content.
TEST_F(JsonSettingsTest, IsWritable)
{
    {
        JsonSettings settings(Scope::APPLICATION, Encrypted::NO, "new", "file");
        EXPECT_TRUE(settings.isWritable());
        EXPECT_TRUE(std::filesystem::is_directory(settings.filePath().parent_path()));
        EXPECT_FALSE(std::filesystem::exists(settings.filePath()));
    }

    {
        JsonSettings settings(Scope::APPLICATION, Encrypted::NO, "new", "file");
        settings.set("k", "v");
    }

    JsonSettings settings(Scope::APPLICATION, Encrypted::NO, "new", "file");
    std::string before = readAll(settings.filePath());
    EXPECT_TRUE(settings.isWritable());
    EXPECT_EQ(readAll(settings.filePath()), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(settings.filePath().parent_path()),
                            std::filesystem::directory_iterator()), 1);
}

} // namespace base
