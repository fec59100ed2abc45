/*
 * Exercises the SRP arithmetic against outside references and against itself. The group table is
 * compared with OpenSSL's copy and its primes are tested; then a whole exchange runs in each
 * group, with client and server deriving the premaster on separate paths that must meet. The
 * remaining tests pin down the edges: the form in which a salt is hashed, values that reach N, and
 * the bytes of zero and of absent numbers. The exchange uses fresh random salts and secrets on
 * each run, so a failure there may not repeat with the same numbers.
 */
#include "base/crypto/random.h"
#include "base/crypto/srp_math.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/srp.h>

#include <gtest/gtest.h>

namespace base {

namespace {

struct Group
{
    const char* name;
    int bits;
    // One byte holds every generator here, the largest being 19; the test asserts that the table
    // under test stores one byte too.
    uint8_t g;
};

const Group kGroups[] = {
    { "1024", 1024, 2 }, { "1536", 1536, 2 }, { "2048", 2048, 2 }, { "3072", 3072, 5 },
    { "4096", 4096, 5 }, { "6144", 6144, 5 }, { "8192", 8192, 19 },
};

BigNum numberOf(uint32_t value)
{
    BigNum number = BigNum::create();
    BN_set_word(number.get(), value);
    return number;
}

// base^(p-1) == 1 (mod p).
bool fermatHolds(const BIGNUM* p, BN_ULONG base, BN_CTX* ctx)
{
    // False proves p composite, which is how a wrong digit shows; true is only strong evidence, as
    // some composites pass for a given base. For p = 7 and base 2 the exponent is 6, and 2^6 = 64
    // = 9 * 7 + 1 leaves 1.
    BigNum exponent = BigNum::create();
    BigNum b = BigNum::create();
    BigNum r = BigNum::create();
    // Work on a copy: the subtraction below changes its operand, and p is still needed as the
    // modulus.
    BN_copy(exponent.get(), p);
    BN_sub_word(exponent.get(), 1);
    BN_set_word(b.get(), base);
    BN_mod_exp(r.get(), b.get(), exponent.get(), p, ctx);
    return BN_is_one(r.get());
}

} // namespace

TEST(SrpMathTest, GroupsAreTheRfc5054Primes)
{
    BigNum::Context ctx = BigNum::Context::create();

    for (const auto& group : kGroups)
    {
        SCOPED_TRACE(group.name);
        auto pair = SrpMath::pairByGroup(group.name);
        // An assertion, not an expectation, because the lines below dereference the pair.
        ASSERT_TRUE(pair.has_value());
        ASSERT_EQ(pair->N.size() * 8, static_cast<size_t>(group.bits));
        ASSERT_EQ(pair->g.size(), 1u);
        EXPECT_EQ(pair->g[0], group.g);

        BigNum N = BigNum::fromBuffer(pair->N);
        // Together with the buffer size this shows that the top bit is set: 128 bytes and 1024
        // significant bits leave no leading zero bit.
        EXPECT_EQ(BN_num_bits(N.get()), group.bits);

        // The library's own copy of the RFC 5054 table, byte for byte.
        SRP_gN* reference = SRP_get_default_gN(group.name);
        // Points into OpenSSL's static table, so nothing is freed here; an unknown name would give
        // null.
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(BN_cmp(N.get(), reference->N), 0);
        EXPECT_EQ(BN_get_word(reference->g), group.g);

        // N and (N-1)/2 are prime. The full test is too slow for the largest groups; there a
        // Fermat test on two bases guards against a mistyped digit.
        BigNum q = BigNum::create();
        // N is odd, so dropping the lowest bit gives exactly (N-1)/2; 23, for example, becomes 11.
        BN_rshift1(q.get(), N.get());
        if (group.bits <= 2048)
        {
            // The call returns 1 for a probable prime, 0 for a composite and -1 on error, so
            // comparing with 1 makes an error fail the test as well.
            EXPECT_EQ(BN_check_prime(N.get(), ctx.get(), nullptr), 1);
            EXPECT_EQ(BN_check_prime(q.get(), ctx.get(), nullptr), 1);
        }
        else
        {
            EXPECT_TRUE(fermatHolds(N.get(), 2, ctx.get()));
            EXPECT_TRUE(fermatHolds(N.get(), 3, ctx.get()));
            EXPECT_TRUE(fermatHolds(q.get(), 2, ctx.get()));
        }
    }

    EXPECT_FALSE(SrpMath::pairByGroup("4097").has_value());
    EXPECT_FALSE(SrpMath::pairByGroup("").has_value());
    EXPECT_FALSE(SrpMath::pairByGroup("4096 ").has_value());
}

TEST(SrpMathTest, ClientAndServerAgreeInEveryGroup)
{
    const std::u16string user = u"Alice";
    // A letter outside ASCII, so that the UTF-16 overloads are tried on more than plain text.
    const std::u16string password = u"pässword";

    for (const auto& group : kGroups)
    {
        SCOPED_TRACE(group.name);
        auto pair = SrpMath::pairByGroup(group.name);
        ASSERT_TRUE(pair.has_value());
        BigNum N = BigNum::fromBuffer(pair->N);
        BigNum g = BigNum::fromBuffer(pair->g);

        BigNum s = BigNum::fromByteArray(generateBuffer(64));
        // The server's side of the exchange needs just v; the client computes x anew from the
        // salt, name and password below.
        BigNum v = SrpMath::calc_v(user, password, s, N, g);
        ASSERT_TRUE(v.isValid());

        BigNum a = BigNum::fromByteArray(generateBuffer(128));
        BigNum b = BigNum::fromByteArray(generateBuffer(128));
        BigNum A = SrpMath::calc_A(a, N, g);
        BigNum B = SrpMath::calc_B(b, N, g, v);
        // With A a multiple of N the server's S = (A * v^u) ^ b % N would be zero whatever the
        // password, so both public values are checked before any key is derived.
        ASSERT_TRUE(SrpMath::verify_A_mod_N(A, N));
        ASSERT_TRUE(SrpMath::verify_B_mod_N(B, N));

        BigNum u = SrpMath::calc_xy(A, B, N);
        ASSERT_TRUE(u.isValid());

        BigNum server_key = SrpMath::calcServerKey(A, v, u, b, N);
        ASSERT_TRUE(server_key.isValid());

        // The user name is compared after lower-casing.
        BigNum x = SrpMath::calc_x(s, u"ALICE", password);
        // B - k * g^x leaves g^b, and raising that to a + u * x gives g^(b * (a + u * x)). The
        // server reaches the same power from A * v^u = g^(a + u * x) raised to b.
        BigNum client_key = SrpMath::calcClientKey(N, B, g, x, a, u);
        ASSERT_TRUE(client_key.isValid());
        EXPECT_EQ(client_key.toByteArray(), server_key.toByteArray());

        // With another x the k * g^x term no longer cancels k * v inside B, so the client ends
        // with a different key instead of an error.
        BigNum wrong_x = SrpMath::calc_x(s, user, u"password");
        EXPECT_NE(SrpMath::calcClientKey(N, B, g, wrong_x, a, u).toByteArray(),
                  server_key.toByteArray());

        BigNum other_user_x = SrpMath::calc_x(s, u"Alicia", password);
        EXPECT_NE(SrpMath::calcClientKey(N, B, g, other_user_x, a, u).toByteArray(),
                  server_key.toByteArray());
    }
}

TEST(SrpMathTest, SaltEntersInMinimalForm)
{
    ByteArray salt = { 0x01, 0x02, 0x03 };
    ByteArray padded = { 0x00, 0x01, 0x02, 0x03 };

    // Both arrays are the number 0x010203. The salt is hashed from the number's bytes, which carry
    // no leading zeros, so a salt that loses its zero bytes on the way still gives the same x.
    BigNum x1 = SrpMath::calc_x(BigNum::fromByteArray(salt), u"user", "secret");
    BigNum x2 = SrpMath::calc_x(BigNum::fromByteArray(padded), u"user", "secret");
    ASSERT_TRUE(x1.isValid());
    EXPECT_EQ(x1.toByteArray(), x2.toByteArray());
    // 64 bytes is a full BLAKE2b-512 digest. The inputs are fixed, so the size is the same on
    // every run; a digest that began with a zero byte would come out shorter.
    EXPECT_EQ(x1.toByteArray().size(), 64u);

    EXPECT_FALSE(SrpMath::calc_x(BigNum(), u"user", "secret").isValid());
    EXPECT_FALSE(SrpMath::calc_x(BigNum::fromByteArray(salt), u"", "secret").isValid());
    EXPECT_FALSE(SrpMath::calc_x(BigNum::fromByteArray(salt), u"user", "").isValid());
}

TEST(SrpMathTest, ValuesAtOrAboveNAreRefused)
{
    auto pair = SrpMath::pairByGroup("1024");
    ASSERT_TRUE(pair.has_value());
    BigNum N = BigNum::fromBuffer(pair->N);
    BigNum g = BigNum::fromBuffer(pair->g);

    // k uses N itself, which is allowed; a separate number equal to N is not.
    EXPECT_TRUE(SrpMath::calc_xy(N, g, N).isValid());
    BigNum N_copy = BigNum::fromBuffer(pair->N);
    EXPECT_FALSE(SrpMath::calc_xy(N_copy, g, N).isValid());
    EXPECT_FALSE(SrpMath::calc_xy(g, N_copy, N).isValid());

    BigNum zero = numberOf(0);
    EXPECT_FALSE(SrpMath::verify_B_mod_N(zero, N));
    EXPECT_FALSE(SrpMath::verify_B_mod_N(N_copy, N));

    BigNum N_plus_1 = BigNum::fromBuffer(pair->N);
    BN_add_word(N_plus_1.get(), 1);
    // (N + 1) % N is 1, so this passes: the check looks at the remainder and does not demand a
    // value below N.
    EXPECT_TRUE(SrpMath::verify_B_mod_N(N_plus_1, N));
    EXPECT_FALSE(SrpMath::verify_A_mod_N(BigNum(), N));
}

TEST(SrpMathTest, BigNumBytes)
{
    EXPECT_FALSE(BigNum::fromByteArray(ByteArray()).isValid());
    // Zero and an absent number both give no bytes, and no bytes give an invalid number, so zero
    // does not survive a trip through bytes.
    EXPECT_TRUE(numberOf(0).toByteArray().empty());
    EXPECT_TRUE(BigNum().toByteArray().empty());

    BigNum number = BigNum::fromByteArray({ 0x00, 0x00, 0x12, 0x34 });
    EXPECT_EQ(number.toByteArray(), (ByteArray{ 0x12, 0x34 }));
    EXPECT_EQ(number.toByteString(), std::string("\x12\x34"));
}

} // namespace base
