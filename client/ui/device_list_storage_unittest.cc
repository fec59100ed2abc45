#include "client/ui/device_list_storage.h"

#include "base/audio/log_capture_test_util.h"
#include "base/crypto/os_crypt.h"
#include "base/files/scoped_temp_dir.h"
#include "client/scoped_user_folders_test_util.h"

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <thread>

namespace client {

namespace {

class DeviceListStorageTest : public testing::Test
{
protected:
    std::filesystem::path recentFile() const
    {
        return folder_.path() / "config/ravlin/etc/device.json";
    }

    static std::string readFile(const std::filesystem::path& path)
    {
        std::ifstream stream(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(stream)), {});
    }

    static DeviceInfo device(std::u16string address, std::u16string name = u"pc")
    {
        DeviceInfo info;
        info.userId = std::move(address);
        info.computerName = std::move(name);
        return info;
    }

    static std::vector<std::u16string> addresses(const std::vector<DeviceInfo>& list)
    {
        std::vector<std::u16string> result;
        for (const DeviceInfo& info : list)
            result.push_back(info.userId);
        return result;
    }

    test::ScopedUserFolders folder_;
};

} // namespace

TEST_F(DeviceListStorageTest, AddressText)
{
    struct Case
    {
        std::u16string host;
        uint16_t port;
        std::u16string expected;
    };
    const Case cases[] = {
        { u"123456789", 7050, u"123456789" },
        { u"123456789", 7060, u"123456789" },
        { u"server.example", 7050, u"server.example" },
        { u"server.example", 7060, u"server.example:7060" },
        { u"192.168.1.2", 80, u"192.168.1.2:80" },
        { u"fe80::1", 7050, u"[fe80::1]" },
        { u"::1", 7060, u"[::1]:7060" },
    };
    for (const Case& test : cases)
        EXPECT_EQ(DeviceInfo::addressText(test.host, test.port), test.expected);
}

TEST_F(DeviceListStorageTest, CredentialsRoundTrip)
{
    struct Case
    {
        std::u16string username;
        std::u16string password;
        bool remembered;
    };
    const Case cases[] = {
        { u"admin", u"secret", true },
        { u"admin", u"a|b||c", true },
        { u"admin", u"  spaces around  ", true },
        { u"Jürgen", u"пароль 密码", true },
        { u"#123456789", u"otp123", true },
        { u"admin", u"", false },
        { u"", u"secret", false },
    };

    for (const Case& test : cases)
    {
        DeviceInfo info;
        info.setCredentials(test.username, test.password);
        ASSERT_FALSE(info.authKey.empty());
        EXPECT_EQ(info.authKey.find_first_not_of("0123456789ABCDEF"), std::string::npos);

        std::u16string username;
        std::u16string password;
        ASSERT_EQ(info.credentials(&username, &password), test.remembered);
        if (test.remembered)
        {
            EXPECT_EQ(username, test.username);
            EXPECT_EQ(password, test.password);
        }
    }

    DeviceInfo info;
    info.setCredentials(u"admin", u"secret");
    std::u16string username;
    std::u16string password;

    // Another user's key cannot read them; damaged or forgotten ones are no credentials.
    base::ScopedTempDir other_key;
    base::OSCrypt::setKeyFolderForTesting(other_key.path());
    EXPECT_FALSE(info.credentials(&username, &password));
    base::OSCrypt::setKeyFolderForTesting(folder_.path() / "key");
    ASSERT_TRUE(info.credentials(&username, &password));

    DeviceInfo damaged = info;
    damaged.authKey[10] = damaged.authKey[10] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(damaged.credentials(&username, &password));

    info.setAuthKey(std::string());
    EXPECT_FALSE(info.credentials(&username, &password));
}

TEST_F(DeviceListStorageTest, FileLayoutAndOperations)
{
    {
        DeviceListStorage storage(DeviceListStorage::kFolderName,
                                  DeviceListStorage::kRecentFileName);
        EXPECT_EQ(storage.filePath(), recentFile());
        EXPECT_TRUE(storage.devices().empty());

        DeviceInfo first = device(u"server.example:7060", u"Büro");
        first.setCredentials(u"admin", u"secret");
        storage.prepend(first);
        storage.prepend(device(u"[::1]", u" spaced name "));
        ASSERT_TRUE(storage.save());
    }

    // Nested objects of strings, numbered from 1 in list order.
    rapidjson::Document json;
    json.Parse(readFile(recentFile()).c_str());
    ASSERT_TRUE(json.IsObject());
    const rapidjson::Value& list = json["DeviceList"];
    EXPECT_STREQ(list["size"].GetString(), "2");
    EXPECT_STREQ(list["1"]["UserId"].GetString(), "[::1]");
    EXPECT_STREQ(list["1"]["AuthKey"].GetString(), "");
    EXPECT_STREQ(list["1"]["ComputerName"].GetString(), " spaced name ");
    EXPECT_STREQ(list["2"]["UserId"].GetString(), "server.example:7060");
    EXPECT_STREQ(list["2"]["ComputerName"].GetString(), "Büro");
    EXPECT_EQ(std::string(list["2"]["AuthKey"].GetString()).find("secret"), std::string::npos);

    DeviceListStorage storage(DeviceListStorage::kFolderName, DeviceListStorage::kRecentFileName);
    storage.load();
    ASSERT_EQ(addresses(storage.devices()),
              (std::vector<std::u16string>{ u"[::1]", u"server.example:7060" }));
    EXPECT_EQ(storage.devices()[0].computerName, u" spaced name ");

    DeviceInfo found;
    ASSERT_TRUE(storage.find(&found, u"server.example:7060"));
    std::u16string username;
    std::u16string password;
    ASSERT_TRUE(found.credentials(&username, &password));
    EXPECT_EQ(password, u"secret");

    // Exact, case-sensitive matching.
    EXPECT_FALSE(storage.contains(u"SERVER.example:7060"));
    EXPECT_FALSE(storage.find(&found, u"server.example"));

    EXPECT_TRUE(storage.clearAuthKey(u"server.example:7060"));
    EXPECT_FALSE(storage.clearAuthKey(u"unknown"));
    ASSERT_TRUE(storage.find(&found, u"server.example:7060"));
    EXPECT_TRUE(found.authKey.empty());

    // Unsaved changes are dropped by load().
    EXPECT_TRUE(storage.remove(u"[::1]"));
    EXPECT_FALSE(storage.remove(u"[::1]"));
    storage.load();
    EXPECT_EQ(storage.devices().size(), 2u);
    EXPECT_FALSE(storage.devices()[1].authKey.empty());
}

TEST_F(DeviceListStorageTest, RecentListKeepsFiveNewestOnce)
{
    DeviceListStorage storage(DeviceListStorage::kFolderName, DeviceListStorage::kRecentFileName);
    for (char16_t c = u'1'; c <= u'6'; ++c)
    {
        storage.putFirst(device(std::u16string(u"host") + c), DeviceListStorage::kMaxRecentCount);
        ASSERT_TRUE(storage.save());
    }
    EXPECT_EQ(addresses(storage.devices()),
              (std::vector<std::u16string>{ u"host6", u"host5", u"host4", u"host3", u"host2" }));

    DeviceInfo again = device(u"host3", u"renamed");
    again.setCredentials(u"user", u"fresh");
    storage.putFirst(again, DeviceListStorage::kMaxRecentCount);
    ASSERT_TRUE(storage.save());

    DeviceListStorage reread(DeviceListStorage::kFolderName, DeviceListStorage::kRecentFileName);
    EXPECT_EQ(addresses(reread.devices()),
              (std::vector<std::u16string>{ u"host3", u"host6", u"host5", u"host4", u"host2" }));
    EXPECT_EQ(reread.devices()[0].computerName, u"renamed");
}

TEST_F(DeviceListStorageTest, SavesOfTwoStoragesLoseNothing)
{
    DeviceListStorage first(DeviceListStorage::kFolderName, DeviceListStorage::kFavoritesFileName);
    DeviceListStorage second(DeviceListStorage::kFolderName, DeviceListStorage::kFavoritesFileName);

    first.prepend(device(u"a"));
    first.prepend(device(u"b"));
    ASSERT_TRUE(first.save());

    // The second one never saw "a" and "b"; its save keeps them and removes only what it removed.
    second.prepend(device(u"c"));
    ASSERT_TRUE(second.save());
    EXPECT_EQ(addresses(second.devices()), (std::vector<std::u16string>{ u"c", u"b", u"a" }));
    EXPECT_TRUE(second.remove(u"b"));
    ASSERT_TRUE(second.save());

    first.prepend(device(u"d"));
    // Destruction saves what is pending.
    {
        DeviceListStorage third(DeviceListStorage::kFolderName,
                                DeviceListStorage::kFavoritesFileName);
        third.clearAuthKey(u"a");
        third.prepend(device(u"e"));
    }
    ASSERT_TRUE(first.save());
    EXPECT_EQ(addresses(first.devices()),
              (std::vector<std::u16string>{ u"d", u"e", u"c", u"a" }));

    // Two threads saving at once, as two processes would.
    constexpr int kPerThread = 20;
    auto worker = [](char16_t tag)
    {
        DeviceListStorage storage(DeviceListStorage::kFolderName,
                                  DeviceListStorage::kFavoritesFileName);
        for (int i = 0; i < kPerThread; ++i)
        {
            storage.prepend(device(std::u16string(1, tag) + std::u16string(1, u'A' + i)));
            EXPECT_TRUE(storage.save());
        }
    };
    std::thread one(worker, u'x');
    std::thread two(worker, u'y');
    one.join();
    two.join();

    DeviceListStorage result(DeviceListStorage::kFolderName, DeviceListStorage::kFavoritesFileName);
    const std::vector<std::u16string> all = addresses(result.devices());
    EXPECT_EQ(all.size(), 4u + 2 * kPerThread);
    EXPECT_EQ(std::set<std::u16string>(all.begin(), all.end()).size(), all.size());
}

TEST_F(DeviceListStorageTest, DamagedFileIsKeptAside)
{
    std::filesystem::create_directories(recentFile().parent_path());
    const std::string damaged = "{ \"DeviceList\": { \"size\": \"1\", ";
    std::ofstream(recentFile(), std::ios::binary) << damaged;

    std::string log_text;
    {
        base::ScopedLogCapture log;
        DeviceListStorage storage(DeviceListStorage::kFolderName,
                                  DeviceListStorage::kRecentFileName);
        EXPECT_TRUE(storage.devices().empty());
        log_text = log.text();
    }
    EXPECT_NE(log_text.find("cannot be read"), std::string::npos) << log_text;
    EXPECT_EQ(readFile(recentFile()), damaged);

    // Saving keeps the damaged file beside the new one.
    {
        base::ScopedLogCapture log;
        DeviceListStorage storage(DeviceListStorage::kFolderName,
                                  DeviceListStorage::kRecentFileName);
        storage.prepend(device(u"new.example"));
        ASSERT_TRUE(storage.save());
        EXPECT_NE(log.text().find("is kept as"), std::string::npos);
    }

    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(recentFile().parent_path()))
    {
        if (entry.path().filename().string().starts_with("device.json.damaged-"))
        {
            ++kept;
            EXPECT_EQ(readFile(entry.path()), damaged);
        }
    }
    EXPECT_EQ(kept, 1);

    DeviceListStorage storage(DeviceListStorage::kFolderName, DeviceListStorage::kRecentFileName);
    EXPECT_EQ(addresses(storage.devices()), (std::vector<std::u16string>{ u"new.example" }));
}

TEST_F(DeviceListStorageTest, MissingMembersReadEmpty)
{
    std::filesystem::create_directories(recentFile().parent_path());
    std::ofstream(recentFile(), std::ios::binary)
        << R"({ "DeviceList": { "size": "2", "1": { "UserId": "only.example" } } })";

    DeviceListStorage storage(DeviceListStorage::kFolderName, DeviceListStorage::kRecentFileName);
    ASSERT_EQ(storage.devices().size(), 2u);
    EXPECT_EQ(storage.devices()[0].userId, u"only.example");
    EXPECT_TRUE(storage.devices()[0].authKey.empty());
    EXPECT_EQ(storage.devices()[1], DeviceInfo());
}

} // namespace client
