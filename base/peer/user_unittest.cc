/*
 * Checks that a created user carries a verifier that can be recomputed from its name, salt and
 * password, which names are accepted, and how the user list stores and finds entries. The creation
 * test leans on verifies(), which redoes the calculation with the group and salt kept in the user.
 * The list test adds names that differ only in case to show which entry a lookup returns.
 */
#include "base/crypto/big_num.h"
#include "base/crypto/srp_math.h"
#include "base/peer/user.h"
#include "base/peer/user_list.h"

#include <gtest/gtest.h>

namespace base {

namespace {

// The verifier of |user| matches |password|.
bool verifies(const User& user, std::u16string_view password)
{
    // Without parameters for the group nothing can be recomputed, so the answer is false.
    auto pair = SrpMath::pairByGroup(user.group);
    if (!pair)
        return false;
    BigNum v = SrpMath::calc_v(user.name, password, BigNum::fromByteArray(user.salt),
                               BigNum::fromBuffer(pair->N), BigNum::fromBuffer(pair->g));
    return v.toByteArray() == user.verifier;
}

} // namespace

TEST(UserTest, Create)
{
    User first = User::create(u"Operator", u"secret");
    User second = User::create(u"Operator", u"secret");
    ASSERT_TRUE(first.isValid());
    ASSERT_TRUE(second.isValid());

    EXPECT_EQ(first.group, "4096");
    EXPECT_EQ(first.salt.size(), 64u);
    EXPECT_EQ(first.sessions, 0u);
    EXPECT_EQ(first.flags, 0u);
    // Both users share name and password, so the salt is what sets the verifiers apart.
    EXPECT_NE(first.salt, second.salt);
    EXPECT_NE(first.verifier, second.verifier);
    EXPECT_TRUE(verifies(first, u"secret"));
    EXPECT_TRUE(verifies(second, u"secret"));
    EXPECT_FALSE(verifies(first, u"Secret"));

    EXPECT_FALSE(User::create(u"Operator", u"").isValid());
    EXPECT_FALSE(User::create(u"", u"secret").isValid());
}

TEST(UserTest, ValidUserNames)
{
    // The lengths 64 and 65 straddle the limit: 64 characters pass, 65 do not.
    struct Case
    {
        std::u16string name;
        bool valid;
    } cases[] = {
        { u"user", true },
        { u"first.last@example-host_1", true },
        { u"Ёжик", true },
        { std::u16string(64, u'x'), true },
        { std::u16string(65, u'x'), false },
        { u"", false },
        { u"with blank", false },
        { u"semi;colon", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ(User::isValidUserName(c.name), c.valid) << c.name.size();
}

TEST(UserListTest, AddAndFind)
{
    UserList list;

    User invalid = User::create(u"broken", u"pass");
    // Losing the verifier is enough to make the user invalid, and add() then leaves the list
    // unchanged.
    invalid.verifier.clear();
    list.add(invalid);
    EXPECT_TRUE(list.list().empty());

    User alice = User::create(u"Alice", u"one");
    User bob = User::create(u"bob", u"two");
    User alice_again = User::create(u"ALICE", u"three");
    // Marks the later entry, so that the lookup shows which of the two was returned.
    alice_again.flags = User::ENABLED;
    list.add(alice);
    list.add(bob);
    list.add(alice_again);
    ASSERT_EQ(list.list().size(), 3u);

    // Case is ignored and the last match wins.
    User found = list.find(u"alice");
    EXPECT_EQ(found.name, u"ALICE");
    EXPECT_EQ(found.flags, static_cast<uint32_t>(User::ENABLED));
    EXPECT_EQ(list.find(u"BOB").verifier, bob.verifier);
    EXPECT_FALSE(list.find(u"carol").isValid());

    list.setSeedKey(ByteArray(64, 7));
    EXPECT_EQ(list.seedKey(), ByteArray(64, 7));
}

} // namespace base
