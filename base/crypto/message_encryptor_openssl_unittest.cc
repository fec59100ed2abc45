/*
 * Tests sealing and opening for both ciphers, along with the pass-through pair, the IV counter and
 * the override of AES detection. Most tests loop over kCiphers and build encryptors and decryptors
 * from the same testKey(), so that outputs can be compared byte for byte. Each successful seal or
 * open moves that object's IV on by one, so the order and number of calls matter: two objects
 * agree only while they have handled the same number of messages. Where a test needs the starting
 * IV again, it builds a new object.
 */
#include "base/crypto/message_decryptor_fake.h"
#include "base/crypto/message_decryptor_openssl.h"
#include "base/crypto/message_encryptor_fake.h"
#include "base/crypto/message_encryptor_openssl.h"
#include "base/crypto/openssl_util.h"

#include <gtest/gtest.h>

namespace base {

namespace {

using EncryptorFactory = std::unique_ptr<MessageEncryptor> (*)(const ByteArray&, const ByteArray&);
using DecryptorFactory = std::unique_ptr<MessageDecryptor> (*)(const ByteArray&, const ByteArray&);

// One row per cipher. Both factories of a row must be for the same cipher, or nothing sealed by
// one would open with the other; the name goes into SCOPED_TRACE to tell which row failed.
struct CipherCase
{
    const char* name;
    EncryptorFactory encryptor;
    DecryptorFactory decryptor;
};

const CipherCase kCiphers[] = {
    { "AES256_GCM", &MessageEncryptorOpenssl::createForAes256Gcm,
      &MessageDecryptorOpenssl::createForAes256Gcm },
    { "CHACHA20_POLY1305", &MessageEncryptorOpenssl::createForChaCha20Poly1305,
      &MessageDecryptorOpenssl::createForChaCha20Poly1305 },
};

// A repeatable key, so objects built by separate calls share it. The bytes run 1, 8, 15 up to 31 *
// 7 + 1 = 218, which fits in a byte, so no two are equal.
ByteArray testKey()
{
    ByteArray key(32);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 7 + 1);
    return key;
}

// Uses up one IV step of the encryptor per call. The check is EXPECT_TRUE because the ASSERT
// macros return without a value and cannot be used in a function that returns one.
ByteArray seal(MessageEncryptor* encryptor, const ByteArray& message)
{
    ByteArray out(encryptor->encryptedDataSize(message.size()));
    EXPECT_TRUE(encryptor->encrypt(message.data(), message.size(), out.data()));
    return out;
}

// Returns the decryptor's answer without checking it, so that tests can expect a refusal as well
// as a success. The buffer is sized first, since decrypt() writes through a bare pointer.
bool open(MessageDecryptor* decryptor, const ByteArray& sealed, ByteArray* message)
{
    message->resize(decryptor->decryptedDataSize(sealed.size()));
    return decryptor->decrypt(sealed.data(), sealed.size(), message->data());
}

// The head of a message that lies whole in |in|.
bool headOfWhole(MessageEncryptor* encryptor, const uint8_t* in, size_t in_size, uint8_t* head)
{
    // The chain stops at the first refusal, so false may come from any of the three steps.
    return encryptor->beginHead(in_size) && encryptor->headPiece(in, in_size) &&
           encryptor->endHead(head);
}

} // namespace

// The counter is big-endian: the last byte moves first, FF becomes 00 and carries to the left, and
// a buffer of FF bytes wraps to zeros. Several lengths are tried because the function takes the
// length from its caller.
TEST(MessageEncryptorOpensslTest, LargeNumberIncrement)
{
    struct Case
    {
        ByteArray in;
        ByteArray out;
    } cases[] = {
        { fromHex("000000000000000000000000"), fromHex("000000000000000000000001") },
        { fromHex("0000000000000000000000FF"), fromHex("000000000000000000000100") },
        { fromHex("00000000000000000000FFFF"), fromHex("000000000000000000010000") },
        { fromHex("FFFFFFFFFFFFFFFFFFFFFFFF"), fromHex("000000000000000000000000") },
        { fromHex("000000FF"), fromHex("00000100") },
        { fromHex("FFFFFFFF"), fromHex("00000000") },
        { fromHex("7F"), fromHex("80") },
    };

    for (auto& c : cases)
    {
        // The increment works in place, so a copy is changed and the input stays intact for the
        // failure message.
        ByteArray value = c.in;
        largeNumberIncrement(value.data(), value.size());
        EXPECT_EQ(toHex(value), toHex(c.out)) << toHex(c.in);
    }
}

TEST(MessageEncryptorOpensslTest, AesGcmKnownAnswer)
{
    // Published GCM test cases 13 and 14: zero key, zero IV, no associated data.
    ByteArray key(32, 0);
    ByteArray iv(12, 0);

    auto encryptor = MessageEncryptorOpenssl::createForAes256Gcm(key, iv);
    ASSERT_TRUE(encryptor);
    // An empty message seals to the tag alone: 16 bytes, 32 hex digits.
    EXPECT_EQ(toHex(seal(encryptor.get(), ByteArray())), "530F8AFBC74536B9A963B4F1C4CB738B");

    // The first seal moved the IV on, and this case needs the starting IV again, hence a new
    // encryptor.
    encryptor = MessageEncryptorOpenssl::createForAes256Gcm(key, iv);
    // The tag comes before the ciphertext, so the first 32 hex digits are the tag and the next 32
    // the encrypted block.
    EXPECT_EQ(toHex(seal(encryptor.get(), ByteArray(16, 0))),
              "D0D1C8A799996BF0265B98B5D48AB919" "CEA7403D4D606B6E074EC5D3BAF39D18");
}

TEST(MessageEncryptorOpensslTest, SealOpenRoundTrip)
{
    for (const auto& cipher : kCiphers)
    {
        SCOPED_TRACE(cipher.name);
        ByteArray iv = fromHex("0102030405060708090A0B0C");
        auto encryptor = cipher.encryptor(testKey(), iv);
        auto decryptor = cipher.decryptor(testKey(), iv);
        ASSERT_TRUE(encryptor && decryptor);

        // One encryptor and one decryptor serve the whole list, so a later message opens only if
        // both IVs advanced alike on the earlier ones. The sizes include an empty message and both
        // sides of the 16-byte block.
        for (size_t size : { 0u, 1u, 15u, 16u, 17u, 1000u, 65536u })
        {
            ByteArray message(size);
            for (size_t i = 0; i < size; ++i)
                message[i] = static_cast<uint8_t>(i * 31);

            ByteArray sealed = seal(encryptor.get(), message);
            ASSERT_EQ(sealed.size(), size + 16);
            // Shorter messages are left out because a few bytes of ciphertext could equal the
            // plaintext by chance.
            if (size >= 16)
            {
                // The ciphertext never shows the plaintext.
                EXPECT_NE(ByteArray(sealed.begin() + 16, sealed.end()), message);
            }

            ByteArray opened;
            ASSERT_TRUE(open(decryptor.get(), sealed, &opened));
            EXPECT_EQ(opened, message);
        }
    }
}

TEST(MessageEncryptorOpensslTest, PiecesSealAsOneMessage)
{
    // Sizes around the scratch that the head's pass goes through, cut in pieces of several
    // sizes (the head's reading cut otherwise than the sealing); each message is followed by one
    // sealed whole, so the IV must have moved on once.
    const size_t sizes[] = { 0, 1, 17, 65536, 65537, 300000 };
    const size_t pieces[] = { 1, 7, 4096, 65536, 1u << 20 };
    for (const auto& cipher : kCiphers)
    {
        SCOPED_TRACE(cipher.name);
        // The last byte is FF, so the very first advance has to carry: 0BFF becomes 0C00.
        const ByteArray iv = fromHex("0102030405060708090A0BFF");
        auto whole = cipher.encryptor(testKey(), iv);
        auto in_pieces = cipher.encryptor(testKey(), iv);
        auto decryptor = cipher.decryptor(testKey(), iv);
        ASSERT_TRUE(whole && in_pieces && decryptor);

        for (size_t size : sizes)
        {
            for (size_t piece : pieces)
            {
                // An empty message has no pieces to cut, so one run of it is enough.
                if (size == 0 && piece != pieces[0])
                    continue;
                SCOPED_TRACE(testing::Message() << size << " in pieces of " << piece);
                ByteArray message(size);
                for (size_t i = 0; i < size; ++i)
                    message[i] = static_cast<uint8_t>(i * 29 + piece);

                ByteArray sealed(size + 16);
                ASSERT_TRUE(in_pieces->beginHead(size));
                // Differs from the sealing cut for each entry of the list: 1 gives 3, 7 gives 6,
                // 4096 gives 2051. A message of 65537 bytes is read as 32771 and 32766 but sealed
                // as 65536 and 1.
                const size_t head_piece = piece / 2 + 3;
                for (size_t done = 0; done < size; done += head_piece)
                {
                    ASSERT_TRUE(in_pieces->headPiece(message.data() + done,
                                                     std::min(head_piece, size - done)));
                }
                ASSERT_TRUE(in_pieces->endHead(sealed.data()));
                // For an empty message this loop does not run: endHead() has already finished it
                // and moved the IV on.
                for (size_t done = 0; done < size; done += piece)
                {
                    const size_t length = std::min(piece, size - done);
                    ASSERT_TRUE(in_pieces->sealPiece(message.data() + done, length,
                                                     sealed.data() + 16 + done));
                }
                // The other encryptor seals the same message in one call, so equality covers tag
                // and ciphertext together and keeps the two IVs in step for the next round.
                EXPECT_EQ(sealed, seal(whole.get(), message));
                ByteArray opened;
                ASSERT_TRUE(open(decryptor.get(), sealed, &opened));
                EXPECT_EQ(opened, message);

                const ByteArray next(3, 0x42);
                // Sealing whole right after the pieces also shows that the last piece closed the
                // message; with bytes still owed, encrypt() would refuse.
                const ByteArray sealed_next = seal(in_pieces.get(), next);
                EXPECT_EQ(sealed_next, seal(whole.get(), next));
                ASSERT_TRUE(open(decryptor.get(), sealed_next, &opened));
                EXPECT_EQ(opened, next);
            }
        }
    }
}

TEST(MessageEncryptorOpensslTest, PiecesRefuseMisuse)
{
    for (const auto& cipher : kCiphers)
    {
        SCOPED_TRACE(cipher.name);
        auto encryptor = cipher.encryptor(testKey(), ByteArray(12, 0));
        ByteArray message(1000, 0x11);
        ByteArray sealed(message.size() + 16);
        uint8_t out[2000];

        // No message begun; more than the message; another message in between.
        EXPECT_FALSE(encryptor->sealPiece(message.data(), 1, out));
        // From here 1000 bytes are owed. The next three calls are refused before they reach the
        // cipher context, which is why the sealing further down can still go on from its start.
        ASSERT_TRUE(headOfWhole(encryptor.get(), message.data(), message.size(), sealed.data()));
        EXPECT_FALSE(encryptor->sealPiece(message.data(), message.size() + 1, out));
        EXPECT_FALSE(encryptor->encrypt(message.data(), 1, out));
        EXPECT_FALSE(headOfWhole(encryptor.get(), message.data(), 1, out));

        // Bytes that changed after the head was made fail the last piece.
        ASSERT_TRUE(encryptor->sealPiece(message.data(), 500, out));
        // Byte 900 lies in the second piece, bytes 500 to 999. The tags are compared once the last
        // byte is sealed, so the change shows up in that call and not earlier.
        message[900] ^= 1;
        EXPECT_FALSE(encryptor->sealPiece(message.data() + 500, 500, out));
    }
}

TEST(MessageEncryptorOpensslTest, HeadRefusesMisuseAndLeavesNoTraceWhenGivenUp)
{
    for (const auto& cipher : kCiphers)
    {
        SCOPED_TRACE(cipher.name);
        auto encryptor = cipher.encryptor(testKey(), ByteArray(12, 7));
        // Is given just the messages that get completed, so its output is what the other encryptor
        // must produce if abandoned heads leave nothing behind.
        auto fresh = cipher.encryptor(testKey(), ByteArray(12, 7));
        const ByteArray message(1000, 0x22);
        uint8_t head[16];

        // No head begun; more than announced; the head asked for before all was read.
        EXPECT_FALSE(encryptor->headPiece(message.data(), 1));
        ASSERT_TRUE(encryptor->beginHead(message.size()));
        // A refused piece is not counted, so the full 1000 bytes are still expected afterwards.
        EXPECT_FALSE(encryptor->headPiece(message.data(), message.size() + 1));
        ASSERT_TRUE(encryptor->headPiece(message.data(), 600));
        // 600 of the 1000 bytes are read and 400 are missing, so the tag would cover a part of the
        // message.
        EXPECT_FALSE(encryptor->endHead(head));

        // Given up halfway (the source went away): the next message seals as if none had begun,
        // whether sealed whole or begun again in pieces.
        EXPECT_EQ(seal(encryptor.get(), message), seal(fresh.get(), message));
        ASSERT_TRUE(encryptor->beginHead(message.size()));
        ASSERT_TRUE(encryptor->headPiece(message.data(), 10));
        // Drops the ten bytes just read. The cipher restarts under the same IV, and the count goes
        // back to 1000, so the whole message has to be read again.
        ASSERT_TRUE(encryptor->beginHead(message.size()));
        ASSERT_TRUE(encryptor->headPiece(message.data(), message.size()));
        ASSERT_TRUE(encryptor->endHead(head));
        ByteArray sealed(message.size() + 16);
        std::copy(head, head + 16, sealed.begin());
        ASSERT_TRUE(encryptor->sealPiece(message.data(), message.size(), sealed.data() + 16));
        // This is the second completed message on both sides, so both seal it one step past the
        // starting IV.
        EXPECT_EQ(sealed, seal(fresh.get(), message));
    }
}

TEST(MessageEncryptorOpensslTest, IvAdvancesWithCarry)
{
    for (const auto& cipher : kCiphers)
    {
        SCOPED_TRACE(cipher.name);
        ByteArray iv = fromHex("0000000000000000000000FF");
        ByteArray iv_next = fromHex("000000000000000000000100");
        ByteArray first = { 1, 2, 3 };
        ByteArray second = { 4, 5, 6, 7 };

        auto a = cipher.encryptor(testKey(), iv);
        auto b = cipher.encryptor(testKey(), iv);
        // Starts where the other two arrive after one message, so its first output has to equal
        // their second.
        auto c = cipher.encryptor(testKey(), iv_next);

        ByteArray a1 = seal(a.get(), first);
        ByteArray a2 = seal(a.get(), second);

        // Same key and IV: same output for the same sequence.
        EXPECT_EQ(seal(b.get(), first), a1);
        EXPECT_EQ(seal(b.get(), second), a2);

        // The second message is sealed under IV + 1, with the carry into the next byte.
        EXPECT_EQ(seal(c.get(), second), a2);

        // A decryptor that starts one step ahead cannot open the first message.
        auto ahead = cipher.decryptor(testKey(), iv_next);
        ByteArray opened;
        EXPECT_FALSE(open(ahead.get(), a1, &opened));
    }
}

TEST(MessageEncryptorOpensslTest, DirectionsUseTheirOwnIv)
{
    // Each direction has its own IV: what one side seals with its encryptor IV opens only with
    // the peer's decryptor of the same IV.
    for (const auto& cipher : kCiphers)
    {
        SCOPED_TRACE(cipher.name);
        ByteArray client_iv = fromHex("111111111111111111111111");
        ByteArray server_iv = fromHex("222222222222222222222222");

        // The IVs are crossed: the client opens with the IV the server seals with, and the other
        // way round.
        auto client_encryptor = cipher.encryptor(testKey(), client_iv);
        auto client_decryptor = cipher.decryptor(testKey(), server_iv);
        auto server_encryptor = cipher.encryptor(testKey(), server_iv);
        auto server_decryptor = cipher.decryptor(testKey(), client_iv);

        // Several rounds show that the two directions count separately while each sealing and
        // opening pair stays in step.
        for (int i = 0; i < 3; ++i)
        {
            ByteArray to_server = { static_cast<uint8_t>(i), 0xAA };
            ByteArray to_client = { static_cast<uint8_t>(i), 0xBB, 0xCC };
            ByteArray opened;

            ASSERT_TRUE(open(server_decryptor.get(), seal(client_encryptor.get(), to_server),
                             &opened));
            EXPECT_EQ(opened, to_server);
            ASSERT_TRUE(open(client_decryptor.get(), seal(server_encryptor.get(), to_client),
                             &opened));
            EXPECT_EQ(opened, to_client);
        }

        // By now the client has sealed three messages, so its next goes out under an IV ending in
        // 14, while this decryptor stands at the server's starting IV.
        auto wrong = cipher.decryptor(testKey(), server_iv);
        ByteArray opened;
        EXPECT_FALSE(open(wrong.get(), seal(client_encryptor.get(), { 1 }), &opened));
    }
}

TEST(MessageEncryptorOpensslTest, TamperedMessageRefusedAndIvKept)
{
    for (const auto& cipher : kCiphers)
    {
        SCOPED_TRACE(cipher.name);
        ByteArray iv(12, 5);
        auto encryptor = cipher.encryptor(testKey(), iv);
        ByteArray message(40, 0x5A);
        ByteArray sealed = seal(encryptor.get(), message);

        // The sealed message is 56 bytes. Positions 0 and 15 are the ends of the tag, 16 and 55
        // the ends of the ciphertext, so damage to either part must be noticed.
        for (size_t pos : { size_t(0), size_t(15), size_t(16), sealed.size() - 1 })
        {
            // A new decryptor for each position, because opening the genuine message at the end of
            // a round moves the IV on.
            auto decryptor = cipher.decryptor(testKey(), iv);
            ByteArray bad = sealed;
            bad[pos] ^= 0x01;
            ByteArray opened;
            EXPECT_FALSE(open(decryptor.get(), bad, &opened)) << pos;

            // The failed message did not advance the IV: the genuine one still opens.
            ASSERT_TRUE(open(decryptor.get(), sealed, &opened)) << pos;
            EXPECT_EQ(opened, message);
        }
    }
}

TEST(MessageEncryptorOpensslTest, ShortInputFailsCleanly)
{
    for (const auto& cipher : kCiphers)
    {
        SCOPED_TRACE(cipher.name);
        auto decryptor = cipher.decryptor(testKey(), ByteArray(12, 0));
        for (size_t size : { 0u, 1u, 15u })
        {
            // The size must stay at zero: 15 - 16 in size_t would wrap to a huge number, and the
            // caller would allocate by it.
            EXPECT_EQ(decryptor->decryptedDataSize(size), 0u);
            // Exactly |size| bytes on the heap so that ASan sees any read past them.
            std::unique_ptr<uint8_t[]> input(new uint8_t[size]);
            uint8_t out[1];
            EXPECT_FALSE(decryptor->decrypt(input.get(), size, out)) << size;
        }
        // 16 bytes are a bare tag, which is an empty message; the 17th is the first byte of
        // content.
        EXPECT_EQ(decryptor->decryptedDataSize(16), 0u);
        EXPECT_EQ(decryptor->decryptedDataSize(17), 1u);
    }
}

TEST(MessageEncryptorOpensslTest, FactoriesCheckSizes)
{
    const ByteArray good_key(32, 1);
    const ByteArray good_iv(12, 1);

    for (const auto& cipher : kCiphers)
    {
        SCOPED_TRACE(cipher.name);
        // The control case: with both sizes right the factories succeed, so the refusals below
        // come from the sizes.
        EXPECT_TRUE(cipher.encryptor(good_key, good_iv));
        EXPECT_TRUE(cipher.decryptor(good_key, good_iv));

        // One size is varied while the other stays right, so each refusal has a single cause. The
        // values are empty and one byte to either side of the accepted 32.
        for (size_t key_size : { 0u, 31u, 33u })
        {
            EXPECT_FALSE(cipher.encryptor(ByteArray(key_size, 1), good_iv));
            EXPECT_FALSE(cipher.decryptor(ByteArray(key_size, 1), good_iv));
        }
        for (size_t iv_size : { 0u, 11u, 13u })
        {
            EXPECT_FALSE(cipher.encryptor(good_key, ByteArray(iv_size, 1)));
            EXPECT_FALSE(cipher.decryptor(good_key, ByteArray(iv_size, 1)));
        }
    }
}

TEST(MessageEncryptorOpensslTest, FakesPassThrough)
{
    MessageEncryptorFake encryptor;
    MessageDecryptorFake decryptor;

    for (size_t size : { 0u, 1u, 100u })
    {
        ByteArray message(size, 0x42);
        ByteArray sealed(encryptor.encryptedDataSize(size));
        // No room is added for a tag, unlike the real encryptors, which add 16 bytes.
        ASSERT_EQ(sealed.size(), size);
        ASSERT_TRUE(encryptor.encrypt(message.data(), size, sealed.data()));
        EXPECT_EQ(sealed, message);

        ByteArray opened(decryptor.decryptedDataSize(size));
        ASSERT_TRUE(decryptor.decrypt(sealed.data(), size, opened.data()));
        EXPECT_EQ(opened, message);
    }
}

TEST(MessageEncryptorOpensslTest, AesInstructionsOverride)
{
    // The answer depends on the machine, so the test works relative to it: forcing the opposite
    // shows a change on any CPU.
    const bool real = hasAesInstructions();
    {
        ScopedAesInstructionsOverride force(!real);
        EXPECT_EQ(hasAesInstructions(), !real);
        {
            // The inner object remembers the outer one's forced value and puts that back when it
            // ends, so leaving this block must not bring back the CPU's own answer.
            ScopedAesInstructionsOverride nested(real);
            EXPECT_EQ(hasAesInstructions(), real);
        }
        EXPECT_EQ(hasAesInstructions(), !real);
    }
    EXPECT_EQ(hasAesInstructions(), real);
}

} // namespace base
