/*
 * Tests KeyPair with known X25519 vectors, with fresh pairs and with unusable input. The agreement
 * tests give each pair the other's public key and compare the secrets from both sides.
 */
#include "base/crypto/key_pair.h"

#include <gtest/gtest.h>

namespace base {

TEST(KeyPairTest, Rfc7748Vectors)
{
    KeyPair alice = KeyPair::fromPrivateKey(
        fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    KeyPair bob = KeyPair::fromPrivateKey(
        fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
    ASSERT_TRUE(alice.isValid());
    ASSERT_TRUE(bob.isValid());

    EXPECT_EQ(toHex(alice.publicKey()),
              "8520F0098930A754748B7DDCB43EF75A0DBF3A0D26381AF4EBA4A98EAA9B4E6A");
    EXPECT_EQ(toHex(bob.publicKey()),
              "DE9EDB7D7B7DC1B4D35B61C2ECE435373F8343C85B78674DADFC7E146F882B4F");

    const char kShared[] = "4A5D9D5BA4CE2DE1728E3BF480350F25E07E21C947D19E3376F09B3C1E161742";
    EXPECT_EQ(toHex(alice.sessionKey(bob.publicKey())), kShared);
    EXPECT_EQ(toHex(bob.sessionKey(alice.publicKey())), kShared);
}

TEST(KeyPairTest, CreatedPairsAgree)
{
    KeyPair a = KeyPair::create();
    KeyPair b = KeyPair::create();
    ASSERT_TRUE(a.isValid() && b.isValid());
    ASSERT_EQ(a.publicKey().size(), 32u);
    EXPECT_NE(a.publicKey(), b.publicKey());

    ByteArray secret = a.sessionKey(b.publicKey());
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_EQ(secret, b.sessionKey(a.publicKey()));

    KeyPair moved = std::move(a);
    EXPECT_TRUE(moved.isValid());
    // The move takes the key out of a and leaves null there, so the secret checked next can only
    // come from moved.
    EXPECT_FALSE(a.isValid());
    EXPECT_EQ(moved.sessionKey(b.publicKey()), secret);
}

TEST(KeyPairTest, Failures)
{
    KeyPair pair = KeyPair::create();
    EXPECT_TRUE(pair.sessionKey(ByteArray()).empty());
    // The key is one byte short of the required 32, so OpenSSL refuses it and the result is empty.
    EXPECT_TRUE(pair.sessionKey(ByteArray(31, 9)).empty());

    EXPECT_FALSE(KeyPair::fromPrivateKey(ByteArray()).isValid());
    EXPECT_FALSE(KeyPair::fromPrivateKey(ByteArray(31, 1)).isValid());

    // A default pair holds no key, so even a valid peer key must give an empty result.
    KeyPair invalid;
    EXPECT_TRUE(invalid.publicKey().empty());
    EXPECT_TRUE(invalid.sessionKey(pair.publicKey()).empty());
}

} // namespace base
