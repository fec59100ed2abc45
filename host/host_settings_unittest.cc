/*
 * Tests HostSettings and HostKeyStorage against real JSON files in temporary folders. A test
 * either writes raw JSON and reads it through the class, or sets values through the class and
 * checks both the file text and a fresh object. HostSettings writes its changes when it is
 * destroyed, so the inner braces matter: the file may be inspected only after the block that set
 * the values has closed. HostKeyStorage is tested through one long-lived object while the file
 * changes beneath it.
 */
#include "host/host_settings.h"

#include "base/files/scoped_temp_dir.h"
#include "base/peer/user_list.h"
#include "host/host_key_storage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace host {

namespace {

// Replaces the whole file. The stream closes on return, so the text is complete before the caller
// opens the file again. Binary mode keeps the bytes exact for later comparison.
void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << text;
}

// A missing file gives an empty string, not an error, so a failed write shows up in the caller's
// comparison.
std::string readText(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::stringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

// The file without its layout white space (no value in these tests holds any).
std::string readCompact(const std::filesystem::path& file)
{
    std::string text = readText(file);
    // Only spaces and line feeds go. This lets the tests search for "key":"value" text without
    // depending on the indentation.
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
}

// A file holding one string value under |key|.
void writeValue(const std::filesystem::path& file, const std::string& key,
                const std::string& value)
{
    // Nothing is escaped, so a key or value holding a quote or backslash would produce different
    // or broken JSON.
    writeText(file, "{\"" + key + "\":\"" + value + "\"}");
}

// The 31 in sessions is the value that SeedKeyIsMadeOnceAndKept expects back after a round trip.
base::User makeUser(const char16_t* name, const char16_t* password)
{
    base::User user = base::User::create(name, password);
    user.sessions = 31;
    user.flags = base::User::ENABLED;
    return user;
}

} // namespace

// GoogleTest makes a new fixture object for each test, so no settings file carries over from one
// test to the next.
class HostSettingsTest : public testing::Test
{
protected:
    // Gives the path only. Until a test writes the file it does not exist, which is how the tests
    // of defaults get their starting point.
    std::filesystem::path file() const { return dir_.path() / "host.json"; }

    base::ScopedTempDir dir_;
};

TEST_F(HostSettingsTest, ReadRules)
{
    struct Case
    {
        const char* key;
        const char* stored;
        int64_t expected;
    };
    // Out-of-range values are treated in two ways. A bad port falls back to its default (65536
    // gives 7050), while lengths and intervals are pulled to the nearest bound: a password length
    // of 40 gives 16, and an expiry of 100000000 ms gives 86400000, which is 24 hours.
    const Case cases[] = {
        // Only "1"/"true" and "0"/"false" are read; anything else is the default, which is off
        // without a built-in router key.
        { "RouterEnabled", "1", 1 },
        { "RouterEnabled", "yes", 0 },
        { "RouterEnabled", "0", 0 },
        { "RouterEnabled", "false", 0 },
        { "RouterEnabled", "TRUE", 0 },
        { "TcpPort", " 8000 ", 8000 },
        { "TcpPort", "-1", 7050 },
        { "TcpPort", "65536", 7050 },
        { "TcpPort", "80a", 7050 },
        { "TcpPort", "+81", 81 },
        { "RouterPort", "", 8060 },
        { "OneTimePasswordLength", "3", 6 },
        { "OneTimePasswordLength", "40", 16 },
        { "OneTimePasswordLength", "9", 9 },
        { "OneTimePasswordCharacters", "8", 4 },
        { "OneTimePasswordCharacters", "9", 9 },
        { "OneTimePasswordCharacters", "3", 3 },
        { "OneTimePasswordExpire", "-5", 0 },
        { "OneTimePasswordExpire", "100000000", 86400000 },
        { "OneTimePasswordExpire", "60000", 60000 },
        { "AutoConnConfirmInterval", "120000", 60000 },
        { "AutoConnConfirmInterval", "-1", 0 },
        { "ConnConfirmNoUserAction", "-3", -3 },
        { "OneTimePassword", "no", 1 },
        { "ConnConfirm", "1", 1 },
    };

    // Each row overwrites the same file. The settings object only reads, so its destructor writes
    // nothing back.
    for (const Case& test : cases)
    {
        writeValue(file(), test.key, test.stored);
        HostSettings settings(file());
        const std::string key = test.key;
        // No row expects -999, so a key added to the table but not to the chain below fails
        // instead of passing by chance.
        int64_t value = -999;
        if (key == "RouterEnabled")
            value = settings.isRouterEnabled();
        else if (key == "TcpPort")
            value = settings.tcpPort();
        else if (key == "RouterPort")
            value = settings.routerPort();
        else if (key == "OneTimePasswordLength")
            value = settings.oneTimePasswordLength();
        else if (key == "OneTimePasswordCharacters")
            value = settings.oneTimePasswordCharacters();
        else if (key == "OneTimePasswordExpire")
            value = settings.oneTimePasswordExpire();
        else if (key == "AutoConnConfirmInterval")
            value = settings.autoConnConfirmInterval();
        else if (key == "ConnConfirmNoUserAction")
            value = settings.connConfirmNoUserAction();
        else if (key == "OneTimePassword")
            value = settings.oneTimePassword();
        else if (key == "ConnConfirm")
            value = settings.connConfirm();
        EXPECT_EQ(value, test.expected) << test.key << " = \"" << test.stored << "\"";
    }
}

TEST_F(HostSettingsTest, DefaultsAndRoundTrip)
{
    {
        HostSettings settings(file());
        EXPECT_EQ(settings.tcpPort(), 7050);
        // No built-in router key: the router starts switched off.
        EXPECT_FALSE(settings.isRouterEnabled());
        EXPECT_EQ(settings.routerPort(), 8060);
        EXPECT_TRUE(settings.oneTimePassword());
        EXPECT_EQ(settings.oneTimePasswordLength(), 6);
        EXPECT_EQ(settings.oneTimePasswordCharacters(), 4u);
        EXPECT_FALSE(settings.connConfirm());
        EXPECT_EQ(settings.preferredVideoCapturer(), 0u);
        // Only the last 16 characters are compared, which leaves the host part open. A shorter
        // string would make the subtraction wrap and substr throw.
        EXPECT_EQ(settings.updateServer().substr(settings.updateServer().size() - 16),
                  u":8080/api/ravlin");

        // These calls change the object alone; the file appears when the block closes.
        settings.setTcpPort(9000);
        settings.setRouterAddress(u"router.example");
        settings.setRouterPublicKey({ 0xAB, 0x01 });
        settings.setOneTimePasswordLength(3); // Stored as given; bounds apply on reading.
        settings.setAutoConnConfirmInterval(15000);
        settings.setApplicationShutdownDisabled(true);
    }

    const std::string text = readCompact(file());
    EXPECT_NE(text.find("\"TcpPort\":\"9000\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"RouterPublicKey\":\"AB01\""), std::string::npos) << text;
    // The file keeps the 3 as given, while the new object below reports 6, the lower bound.
    EXPECT_NE(text.find("\"OneTimePasswordLength\":\"3\""), std::string::npos) << text;

    HostSettings settings(file());
    EXPECT_EQ(settings.tcpPort(), 9000);
    EXPECT_EQ(settings.routerAddress(), u"router.example");
    EXPECT_EQ(settings.routerPublicKey(), (base::ByteArray{ 0xAB, 0x01 }));
    EXPECT_EQ(settings.oneTimePasswordLength(), 6);
    EXPECT_EQ(settings.autoConnConfirmInterval(), 15000);
    EXPECT_TRUE(settings.isApplicationShutdownDisabled());
}

TEST_F(HostSettingsTest, SeedKeyIsMadeOnceAndKept)
{
    base::ByteArray first;
    {
        HostSettings settings(file());
        first = settings.userList()->seedKey();
        EXPECT_EQ(first.size(), 64u);
    }

    // The next reader, and every one after it, sees the same seed.
    for (int i = 0; i < 2; ++i)
    {
        // The first round shows that the seed was stored, the second that reading it did not
        // replace it.
        HostSettings settings(file());
        EXPECT_EQ(settings.userList()->seedKey(), first);
    }

    // Writing the list stores the list's seed.
    base::UserList list;
    // A fixed pattern, so that a match below proves the list's seed replaced the one already in
    // the file.
    list.setSeedKey(base::ByteArray(64, 0x5A));
    list.add(makeUser(u"ann", u"secret"));
    {
        HostSettings settings(file());
        settings.setUserList(list);
    }
    HostSettings settings(file());
    auto read = settings.userList();
    EXPECT_EQ(read->seedKey(), base::ByteArray(64, 0x5A));
    // Must be an ASSERT: the lines below index element 0.
    ASSERT_EQ(read->list().size(), 1u);
    EXPECT_EQ(read->list()[0].name, u"ann");
    EXPECT_EQ(read->list()[0].verifier, list.list()[0].verifier);
    EXPECT_EQ(read->list()[0].sessions, 31u);
}

TEST_F(HostSettingsTest, IncompleteUserRecordsAreLeftOut)
{
    base::UserList list;
    list.setSeedKey(base::ByteArray(64, 1));
    list.add(makeUser(u"one", u"p1"));
    list.add(makeUser(u"two", u"p2"));
    list.add(makeUser(u"three", u"p3"));
    {
        HostSettings settings(file());
        settings.setUserList(list);
    }

    // Record 2 loses its verifier.
    std::string text = readCompact(file());
    // Records are keyed by number from 1, so "two", added second, is under "2".
    const std::string two = "\"2\":{";
    size_t at = text.find(two);
    ASSERT_NE(at, std::string::npos) << text;
    // The search starts at record 2; from the beginning it would find the verifier of record 1.
    size_t verifier = text.find("\"Verifier\":\"", at);
    // The text "Verifier":" is 12 characters with its quotes and colon, so verifier + 12 is the
    // first character of the value and end its closing quote.
    size_t end = text.find('"', verifier + 12);
    text.replace(verifier + 12, end - verifier - 12, "");
    writeText(file(), text);

    HostSettings settings(file());
    auto read = settings.userList();
    // Record 3 must still be read after the gap.
    ASSERT_EQ(read->list().size(), 2u);
    EXPECT_EQ(read->list()[0].name, u"one");
    EXPECT_EQ(read->list()[1].name, u"three");
}

TEST_F(HostSettingsTest, DamagedFileIsLeftUntouched)
{
    // The port entry is complete before the text breaks off, yet 7050 is expected below: nothing
    // from a half-readable file is used.
    const std::string damaged = "{\"TcpPort\":\"9000\", \"Users\": {";
    writeText(file(), damaged);

    {
        HostSettings settings(file());
        EXPECT_FALSE(settings.isReadOk());
        EXPECT_EQ(settings.tcpPort(), 7050);
        // Reading the user list makes a seed but must not store it over the damaged file.
        EXPECT_EQ(settings.userList()->seedKey().size(), 64u);
        // Marks the object as modified, so only the failed read keeps the destructor from writing.
        settings.setTcpPort(1234);
    }

    // Compares the raw text, so even a change of white space would fail.
    EXPECT_EQ(readText(file()), damaged);
}

TEST_F(HostSettingsTest, SettingsPassword)
{
    base::ByteArray hash;
    base::ByteArray salt;
    EXPECT_FALSE(HostSettings::createPasswordHash("", &hash, &salt));
    EXPECT_FALSE(HostSettings::createPasswordHash("pw", nullptr, &salt));

    // Nothing stored: no password is valid, not even the right one.
    EXPECT_FALSE(HostSettings::isValidPassword("right", file()));

    ASSERT_TRUE(HostSettings::createPasswordHash("right", &hash, &salt));
    EXPECT_EQ(salt.size(), 256u);
    {
        // The hash and salt are stored together, and the block must close first because
        // isValidPassword reads the file by itself.
        HostSettings settings(file());
        settings.setPasswordHash(hash);
        settings.setPasswordHashSalt(salt);
    }

    EXPECT_TRUE(HostSettings::isValidPassword("right", file()));
    EXPECT_FALSE(HostSettings::isValidPassword("wrong", file()));
    EXPECT_FALSE(HostSettings::isValidPassword("", file()));
}

TEST(HostKeyStorageTest, KeysPerSessionName)
{
    base::ScopedTempDir dir;
    const std::filesystem::path file = dir.path() / "host_key.json";
    HostKeyStorage storage(file);

    EXPECT_TRUE(storage.key("").empty());

    // The empty session name has an entry of its own, and the other two differ only in their last
    // character. None may overwrite another.
    storage.setKey("", { 1, 2, 3 });
    storage.setKey("ann@host@0", { 4, 5 });
    storage.setKey("ann@host@1", { 6 });

    EXPECT_EQ(storage.key(""), (base::ByteArray{ 1, 2, 3 }));
    EXPECT_EQ(storage.key("ann@host@0"), (base::ByteArray{ 4, 5 }));
    EXPECT_EQ(storage.key("ann@host@1"), (base::ByteArray{ 6 }));

    const std::string name = HostKeyStorage::keyName("ann@host@0");
    // The prefix is 8 characters, followed by 64 hex digits, which is 32 bytes.
    ASSERT_EQ(name.size(), 8u + 64u);
    EXPECT_EQ(name.substr(0, 8), "session/");
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 8), std::string::npos);

    const std::string text = readCompact(file);
    EXPECT_NE(text.find("\"console\":\"010203\""), std::string::npos) << text;
    // The prefix is cut off because the file holds the digits alone as the key.
    EXPECT_NE(text.find("\"" + name.substr(8) + "\":\"0405\""), std::string::npos) << text;

    // Keys written by hand in lower case or with spaces read as the same bytes.
    writeText(file, "{\"console\":\"ab cd 0e\"}");
    // The same storage object sees the new text, so key() has to read the file again on each call.
    EXPECT_EQ(storage.key(""), (base::ByteArray{ 0xAB, 0xCD, 0x0E }));

    // A damaged file is neither read nor replaced.
    writeText(file, "{\"console\":");
    EXPECT_TRUE(storage.key("").empty());
    storage.setKey("", { 9 });
    EXPECT_EQ(readText(file), "{\"console\":");
}

} // namespace host
