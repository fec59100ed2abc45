/*
 * Checks that router settings survive from one RouterConfigStorage object to the next. A block
 * writes through a short-lived object, and a fresh one then reads the result, so the checks see
 * what was stored and not what an object remembers. The fixture gives each test its own
 * configuration folder and encryption key, so the tests share no state with each other or with the
 * user's settings.
 */
#include "client/router_config_storage.h"

#include "base/audio/log_capture_test_util.h"
#include "base/crypto/os_crypt.h"
#include "client/scoped_user_folders_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace client {

namespace {

class RouterConfigStorageTest : public testing::Test
{
protected:
    static RouterConfig config(std::u16string address, uint16_t port, std::u16string username,
                               std::u16string password)
    {
        RouterConfig result;
        result.address = std::move(address);
        result.port = port;
        result.username = std::move(username);
        result.password = std::move(password);
        return result;
    }

    // Set up before the test body runs, so storage objects made there already resolve to the
    // temporary folder and key.
    test::ScopedUserFolders folder_;
};

} // namespace

TEST_F(RouterConfigStorageTest, StoredEnabledAndInvalid)
{
    const std::filesystem::path file = folder_.path() / "config/ravlin/ravlin/router_config.json";

    // Nothing stored: no router, and nothing is written.
    {
        RouterConfigStorage storage;
        EXPECT_EQ(storage.filePath(), file);
        EXPECT_FALSE(storage.isEnabled());
        EXPECT_FALSE(storage.routerConfig().isValid());
        // With no file the stored view still offers the default port, although routerConfig() is
        // invalid.
        EXPECT_EQ(storage.storedRouterConfig().port, RouterConfigStorage::kDefaultPort);
    }
    EXPECT_FALSE(std::filesystem::exists(file));

    // Blanks and "|" belong to the password; non-ASCII texts survive.
    const RouterConfig stored = config(u"router.example", 9000, u"usér", u" p|ss wörd ");
    {
        RouterConfigStorage storage;
        storage.setRouterConfig(stored);
        // Switching the router off must leave the stored fields in place; the next blocks read
        // them back.
        storage.setEnabled(false);
    }
    ASSERT_TRUE(std::filesystem::exists(file));

    // The file is protected as a whole: neither the password nor the user is readable in it.
    std::ifstream stream(file, std::ios::binary);
    // Stream buffer iterators copy the raw bytes, whitespace included, which the search for a text
    // with a blank depends on.
    const std::string content((std::istreambuf_iterator<char>(stream)), {});
    EXPECT_EQ(content.find("router.example"), std::string::npos);
    // "ss w" is a pure ASCII stretch of the password, so it would match however the "ö" after it
    // was encoded.
    EXPECT_EQ(content.find("ss w"), std::string::npos);

    {
        RouterConfigStorage storage;
        EXPECT_FALSE(storage.isEnabled());
        // Stored but disabled: connections by ID get no router; the dialog still shows it.
        EXPECT_FALSE(storage.routerConfig().isValid());
        EXPECT_EQ(storage.storedRouterConfig().address, stored.address);
        // Only the flag changes here, so the next block shows that the fields written earlier come
        // back with it.
        storage.setEnabled(true);
    }

    {
        RouterConfigStorage storage;
        ASSERT_TRUE(storage.isEnabled());
        const RouterConfig effective = storage.routerConfig();
        EXPECT_TRUE(effective.isValid());
        EXPECT_EQ(effective.address, u"router.example");
        EXPECT_EQ(effective.port, 9000);
        EXPECT_EQ(effective.username, u"usér");
        EXPECT_EQ(effective.password, u" p|ss wörd ");
    }

    // An invalid configuration stores nothing, not even its valid fields.
    const RouterConfig invalid[] = {
        config(u"", 8060, u"user", u"password"),
        config(u"other.example", 0, u"user", u"password"),
        config(u"other.example", 8060, u"", u"password"),
        config(u"other.example", 8060, u"user", u""),
    };
    for (const RouterConfig& bad : invalid)
    {
        // Each entry breaks one field only: empty address, port 0, empty user name, empty
        // password.
        EXPECT_FALSE(bad.isValid());
        // A new capture per entry, so a message logged for an earlier entry cannot satisfy the
        // check.
        base::ScopedLogCapture log;
        {
            RouterConfigStorage storage;
            storage.setRouterConfig(bad);
        }
        EXPECT_NE(log.text().find("Invalid router config"), std::string::npos);
        // The valid configuration is still stored and enabled; had the rejected one been written,
        // its address would show here.
        EXPECT_EQ(RouterConfigStorage().routerConfig().address, u"router.example");
    }
}

TEST_F(RouterConfigStorageTest, EnabledFlagTexts)
{
    struct Case
    {
        const char* text;
        bool enabled;
    };
    // Only "true" and "1" switch the router on; any other text here, such as "yes", reads as off.
    const Case cases[] = {
        { "true", true }, { "1", true }, { "false", false }, { "0", false }, { "yes", false },
    };

    for (const Case& test : cases)
    {
        base::Settings::Map map = { { "enabled", test.text } };
        // Written past the storage, whose setter takes a bool and so could not produce a text like
        // "yes".
        ASSERT_TRUE(base::JsonSettings::writeFile(RouterConfigStorage().filePath(), map,
                                                  base::JsonSettings::Encrypted::YES));
        EXPECT_EQ(RouterConfigStorage().isEnabled(), test.enabled) << test.text;
    }
}

TEST_F(RouterConfigStorageTest, FileOfAnotherUserReadsAsEmpty)
{
    {
        RouterConfigStorage storage;
        storage.setRouterConfig(config(u"router.example", 8060, u"user", u"secret"));
        storage.setEnabled(true);
    }
    // Proves the file is readable with its own key, so the empty result below can only come from
    // the key change.
    ASSERT_TRUE(RouterConfigStorage().routerConfig().isValid());

    base::OSCrypt::setKeyFolderForTesting(folder_.path() / "other_key");
    // Created after the switch, so it meets a file encrypted under the previous key.
    RouterConfigStorage storage;
    EXPECT_FALSE(storage.isEnabled());
    EXPECT_FALSE(storage.routerConfig().isValid());
}

} // namespace client
