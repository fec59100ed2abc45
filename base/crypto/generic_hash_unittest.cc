/*
 * Tests the message digests along with the password hash, the random buffers and the crypto
 * initializer. Digests are compared as hex text, and hashHex supplies them by running one whole
 * computation on a fresh object.
 */
#include "base/crypto/generic_hash.h"

#include "base/crypto/password_hash.h"
#include "base/crypto/random.h"
#include "base/crypto/scoped_crypto_initializer.h"

#include <gtest/gtest.h>

namespace base {

namespace {

// The expected texts use upper-case digits because that is what toHex returns.
std::string hashHex(GenericHash::Type type, std::string_view input)
{
    GenericHash hash(type);
    hash.addData(input);
    return toHex(hash.result());
}

} // namespace

// There is one row for each of the seven types. SHA512 and BLAKE2b512 have digests of equal
// length, so only the known values can show that the two are not mixed up.
TEST(GenericHashTest, KnownVectors)
{
    struct Case
    {
        GenericHash::Type type;
        std::string_view input;
        std::string_view digest;
    } const cases[] = {
        { GenericHash::SHA1, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D" },
        { GenericHash::SHA224, "abc", "23097D223405D8228642A477BDA255B32AADBCE4BDA0B3F7E36C9DA7" },
        { GenericHash::SHA256, "abc",
          "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD" },
        { GenericHash::SHA384, "abc",
          "CB00753F45A35E8BB5A03D699AC65007272C32AB0EDED1631A8B605A43FF5BED"
          "8086072BA1E7CC2358BAECA134C825A7" },
        { GenericHash::SHA512, "abc",
          "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
          "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F" },
        { GenericHash::BLAKE2b512, "",
          "786A02F742015903C6C6FD852552D272912F4740E15847618A86E217F71F5419"
          "D25E1031AFEE585313896444934EB04B903A685B1448B755D56F701AFE9BE2CE" },
        { GenericHash::BLAKE2s256, "",
          "69217A3079908094E11121D042354A7C1F55B6482CA1A51E1B250DFD1ED0EEF9" },
    };

    for (const auto& test : cases)
        EXPECT_EQ(hashHex(test.type, test.input), test.digest) << test.type;
}

TEST(GenericHashTest, PiecesAndReset)
{
    GenericHash hash(GenericHash::SHA256);
    hash.addData("a");
    // A default string_view passes a null pointer with size 0, which must leave the digest
    // unchanged. The pieces "a", nothing and "bc" therefore have to equal "abc".
    hash.addData(std::string_view());
    hash.addData(ByteArray{ 'b', 'c' });
    EXPECT_EQ(toHex(hash.result()), hashHex(GenericHash::SHA256, "abc"));

    // Without this the finished context could not take new data; the digest that follows must show
    // no trace of "abc".
    hash.reset();
    hash.addData("xyz");
    EXPECT_EQ(toHex(hash.result()), hashHex(GenericHash::SHA256, "xyz"));
}

TEST(PasswordHashTest, ScryptWithFixedParameters)
{
    // scrypt(N 16384, r 8, p 2, 32 bytes) computed independently.
    const ByteArray salt{ 'N', 'a', 'C', 'l' };
    ByteArray hash = hashT("password", salt);
    EXPECT_EQ(toHex(hash), "07286212B581EB5E9F125E0F18D6A86A4F26B19C1B3CF6230DA4EB1F4414A8D6");
    // The same input must give the same hash, and changing one byte of the salt must change it.
    EXPECT_EQ(hashT("password", salt), hash);
    EXPECT_NE(hashT("password", ByteArray{ 'N', 'a', 'C', 'm' }), hash);
}

TEST(RandomTest, GenerateBuffer)
{
    for (size_t size : { 1u, 12u, 64u, 256u })
        EXPECT_EQ(generateBuffer(size).size(), size);

    // Two random buffers of 512 bits match with a chance of 1 in 2^512, so a failure here means
    // the generator repeats itself.
    EXPECT_NE(generateBuffer(64), generateBuffer(64));
}

TEST(ScopedCryptoInitializerTest, Succeeds)
{
    ScopedCryptoInitializer first;
    EXPECT_TRUE(first.isSucceeded());

    // A second one (a second application object in one process) still works.
    ScopedCryptoInitializer second;
    EXPECT_TRUE(second.isSucceeded());
    // Hashing must work while both initializers are alive.
    EXPECT_EQ(hashHex(GenericHash::SHA1, "abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

} // namespace base
