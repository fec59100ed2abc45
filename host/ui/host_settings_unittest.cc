/*
 * Checks that host settings survive being written and read again, including defaults, range
 * limits, accounts and the password hash. The tests change settings in an inner block and then
 * open a new object, because the file is written when the changed object is destroyed. Reading
 * through the same object would not show that anything reached the file.
 */
#include "host/ui/host_settings.h"

#include "base/peer/user_list.h"
#include "host/ui/host_ui_test_util.h"

#include <gtest/gtest.h>

namespace host {

TEST(HostSettingsTest, EveryKeyRoundTripsAndClamps)
{
    // Declared before the settings objects so that it is destroyed after them, once their last
    // write is done.
    ScopedHostSettingsFile file;
    {
        HostSettings settings;
        // Nothing has been set yet, so these are the built-in defaults.
        EXPECT_EQ(settings.tcpPort(), 7050);
        EXPECT_TRUE(settings.isRouterEnabled());
        EXPECT_EQ(settings.routerPort(), 8060);
        EXPECT_EQ(settings.routerPublicKey().size(), 32u);
        EXPECT_TRUE(settings.oneTimePassword());
        EXPECT_EQ(settings.oneTimePasswordLength(), 6u);
        EXPECT_EQ(settings.oneTimePasswordCharacters(), 4u);

        settings.setTcpPort(7777);
        settings.setRouterEnabled(false);
        settings.setRouterAddress(u"10.0.0.1");
        settings.setRouterPort(9000);
        settings.setRouterPublicKey(base::ByteArray(32, 0xAB));
        settings.setUpdateServer(u"https://updates.example.test");
        settings.setPreferredVideoCapturer(2);
        settings.setPasswordProtection(true);
        settings.setOneTimePassword(false);
        // This value, the length 40, the characters 8 and the interval -5 below are out of range
        // on purpose; the setters take them as they are.
        settings.setOneTimePasswordExpire(999999999);
        settings.setOneTimePasswordLength(40);
        settings.setOneTimePasswordCharacters(8);
        settings.setConnConfirm(true);
        settings.setConnConfirmNoUserAction(1);
        settings.setAutoConnConfirmInterval(-5);
        settings.setApplicationShutdownDisabled(true);
    }

    HostSettings settings;
    EXPECT_EQ(settings.tcpPort(), 7777);
    EXPECT_FALSE(settings.isRouterEnabled());
    EXPECT_EQ(settings.routerAddress(), u"10.0.0.1");
    EXPECT_EQ(settings.routerPort(), 9000);
    EXPECT_EQ(settings.routerPublicKey(), base::ByteArray(32, 0xAB));
    EXPECT_EQ(settings.updateServer(), u"https://updates.example.test");
    EXPECT_EQ(settings.preferredVideoCapturer(), 2u);
    EXPECT_TRUE(settings.passwordProtection());
    EXPECT_FALSE(settings.oneTimePassword());
    // The getters corrected the stored values: expiry down to one day, length 40 to 16, characters
    // 8 to the default 4, and interval -5 up to 0.
    EXPECT_EQ(settings.oneTimePasswordExpire(), 86400000);
    EXPECT_EQ(settings.oneTimePasswordLength(), 16u);
    EXPECT_EQ(settings.oneTimePasswordCharacters(), 4u);
    EXPECT_TRUE(settings.connConfirm());
    EXPECT_EQ(settings.connConfirmNoUserAction(), 1u);
    EXPECT_EQ(settings.autoConnConfirmInterval(), 0);
    EXPECT_TRUE(settings.isApplicationShutdownDisabled());
}

TEST(HostSettingsTest, SeedKeyIsMadeOnceAndCarriedOver)
{
    ScopedHostSettingsFile file;

    base::ByteArray seed_key;
    {
        HostSettings settings;
        // Asking for the accounts is enough to create the key; the end of the block writes it to
        // the file.
        seed_key = settings.userList()->seedKey();
        EXPECT_EQ(seed_key.size(), HostSettings::kSeedKeySize);
    }
    {
        // Saving a list without a key (as the settings dialog does) keeps the stored one.
        HostSettings settings;
        base::UserList list;
        base::User user = base::User::create(u"anna", u"Secret123");
        user.sessions = 1;
        user.flags = base::User::ENABLED;
        list.add(user);
        settings.setUserList(list);
    }

    HostSettings settings;
    std::unique_ptr<base::UserList> list = settings.userList();
    // The same bytes as in the first block show that the key was neither replaced by the save nor
    // generated again by this read.
    EXPECT_EQ(list->seedKey(), seed_key);
    ASSERT_EQ(list->list().size(), 1u);
    EXPECT_EQ(list->list()[0].name, u"anna");
    EXPECT_EQ(list->list()[0].sessions, 1u);
    EXPECT_TRUE(list->list()[0].isValid());
}

TEST(HostSettingsTest, PasswordHashChecks)
{
    ScopedHostSettingsFile file;
    // No hash or salt is stored yet, so any password is refused.
    EXPECT_FALSE(HostSettings::isValidPassword("anything"));

    base::ByteArray hash1, salt1, hash2, salt2;
    ASSERT_TRUE(HostSettings::createPasswordHash("s3cret", &hash1, &salt1));
    // The same password is hashed twice to show that each call draws a new salt and so gives a
    // different hash.
    ASSERT_TRUE(HostSettings::createPasswordHash("s3cret", &hash2, &salt2));
    EXPECT_EQ(salt1.size(), 256u);
    EXPECT_NE(salt1, salt2);
    EXPECT_NE(hash1, hash2);

    {
        HostSettings settings;
        // Hash and salt must come from the same call; hash2 with salt1 would match no password
        // here.
        settings.setPasswordHash(hash2);
        settings.setPasswordHashSalt(salt2);
    }
    EXPECT_TRUE(HostSettings::isValidPassword("s3cret"));
    // Differs from the right password in the last character only.
    EXPECT_FALSE(HostSettings::isValidPassword("s3cres"));
    EXPECT_FALSE(HostSettings::isValidPassword(""));

    {
        // A hash without its salt: every password is wrong.
        HostSettings settings;
        // The hash stays in the file, so this reaches the empty salt check alone.
        settings.setPasswordHashSalt(base::ByteArray());
    }
    EXPECT_FALSE(HostSettings::isValidPassword("s3cret"));
}

} // namespace host
