/*
 * Tests the SMBIOS walk, string lookup, memory sizes and sysfs reading on tables made in memory.
 * The helpers build structures and wrap them in a dump, and tests then damage single bytes or the
 * stated length to see where the walk stops. Reading from sysfs is tested against a temporary
 * directory laid out like the real tree, so neither root rights nor real firmware are needed.
 */
#include "base/smbios_reader.h"

#include "base/files/scoped_temp_dir.h"
#include "base/smbios_test_util.h"

#include <gtest/gtest.h>

#include <fstream>

namespace base {

namespace {

// Collects the type of each structure the walk reaches, so one comparison shows both the order and
// the place where it stopped.
std::vector<uint8_t> types(const ByteArray& data)
{
    std::vector<uint8_t> result;
    for (SmbiosTable table(data); !table.isAtEnd(); table.next())
        result.push_back(table.type());
    return result;
}

} // namespace

TEST(SmbiosReaderTest, Walk)
{
    const ByteArray bios = smbiosStructure(0, { 1, 2, 0, 0, 3 }, { "Vendor", "Version", "Date" });
    const ByteArray board = smbiosStructure(2, { 1, 2, 0, 0 }, { "Maker", "Model" });
    const ByteArray end = smbiosStructure(127, {}, {});

    // Type 127 ends the walk without being listed, and the board behind it is not reached. The
    // next line shows that a table may also end without that structure.
    EXPECT_EQ(types(smbiosDump({ bios, board, end, board })), (std::vector<uint8_t>{ 0, 2 }));
    EXPECT_EQ(types(smbiosDump({ bios, board })), (std::vector<uint8_t>{ 0, 2 }));

    // A formatted area shorter than 4 bytes ends the walk.
    ByteArray broken = board;
    // Byte 1 of a structure is the length of its formatted area, header included.
    broken[1] = 3;
    EXPECT_EQ(types(smbiosDump({ bios, broken, board })), (std::vector<uint8_t>{ 0 }));

    // A table cut inside a structure: the cut structure is not read.
    EXPECT_EQ(types(smbiosDump({ bios, board }, -static_cast<int64_t>(board.size()) + 3)),
              (std::vector<uint8_t>{ 0 }));
    // A structure whose formatted area runs past the end of the table.
    ByteArray long_area = board;
    long_area[1] = 200;
    EXPECT_EQ(types(smbiosDump({ bios, long_area })), (std::vector<uint8_t>{ 0 }));
    // A string set without its end mark ends at the table's end.
    ByteArray open_strings = { 2, 8, 0, 0, 1, 2, 0, 0, 'a', 'b' };
    // The formatted area is 8 bytes, so the scan starts at "a" and finds no double zero. The
    // structure still counts because its formatted area fits.
    EXPECT_EQ(types(smbiosDump({ bios, open_strings })), (std::vector<uint8_t>{ 0, 2 }));

    EXPECT_TRUE(types(ByteArray()).empty());
    // Seven bytes are one short of the dump header.
    EXPECT_TRUE(types(ByteArray(7, 0)).empty());
    // A length beyond the largest table accepted.
    ByteArray huge = smbiosDump({ bios });
    // Byte 7 is the top byte of the length, so the table now claims more than 256 MiB against a
    // limit of 16 MiB.
    huge[7] = 0x10;
    EXPECT_TRUE(types(huge).empty());
}

TEST(SmbiosReaderTest, Strings)
{
    const ByteArray data = smbiosDump({ smbiosStructure(1, { 1, 2, 3, 4, 5 },
                                            { "  padded\t", "   ", "plain", "last" }) });
    SmbiosTable table(data);
    ASSERT_FALSE(table.isAtEnd());
    EXPECT_EQ(smbiosString(table, 0), "");
    EXPECT_EQ(smbiosString(table, 1), "padded");
    // A string of blanks is trimmed to nothing but does not end the set, so "plain" is still
    // number 3.
    EXPECT_EQ(smbiosString(table, 2), "");
    EXPECT_EQ(smbiosString(table, 3), "plain");
    EXPECT_EQ(smbiosString(table, 4), "last");
    EXPECT_EQ(smbiosString(table, 5), "");
    EXPECT_EQ(smbiosString(table, 255), "");

    const ByteArray no_strings = smbiosDump({ smbiosStructure(1, { 1 }, {}) });
    SmbiosTable empty_set(no_strings);
    EXPECT_EQ(smbiosString(empty_set, 1), "");
}

TEST(SmbiosReaderTest, MemorySize)
{
    // Sizes below 0x7FFF count MiB, so 0x4000 is 16 GiB. With 0x7FFF the extended field decides,
    // and 0x80000001 loses its top bit to give 1 MiB. At length 28 that field is absent, so 0x7FFF
    // is taken as 32767 MiB.
    struct { uint16_t size; uint32_t extended; uint8_t length; uint64_t bytes; } const cases[] = {
        { 0x8200, 0, 34, 524288 },
        { 0x4000, 0, 34, 16ull << 30 },
        { 0x7FFF, 65536, 34, 64ull << 30 },
        { 0x7FFF, 0x80000001, 34, 1ull << 20 },
        { 0x7FFF, 65536, 28, 32767ull << 20 },
        { 0xFFFF, 0, 34, 0 },
        { 0, 0, 34, 0 },
        { 2048, 0, 21, 2ull << 30 },
    };
    for (const auto& test : cases)
    {
        // The vector starts at structure offset 4, because the helper adds the header itself. That
        // is why each offset below has 4 taken off.
        std::vector<uint8_t> formatted(test.length - 4, 0);
        formatted[12 - 4] = test.size & 0xFF;
        formatted[13 - 4] = test.size >> 8;
        // A shorter structure has no room for the extended size: at length 28 the vector holds 24
        // bytes, and index 24 would be past its end.
        if (test.length >= 32)
        {
            for (int i = 0; i < 4; ++i)
                formatted[28 - 4 + i] = static_cast<uint8_t>(test.extended >> (8 * i));
        }
        const ByteArray data = smbiosDump({ smbiosStructure(17, formatted, {}) });
        SmbiosTable table(data);
        ASSERT_FALSE(table.isAtEnd());
        EXPECT_EQ(smbiosMemorySize(table), test.bytes) << std::hex << test.size;
    }
}

TEST(SmbiosReaderTest, ReadsTheFirmwareTables)
{
    ScopedTempDir dir;
    // The directory is still empty, so the missing table file must give an empty dump.
    EXPECT_TRUE(readSmbiosDump(dir.path()).empty());

    const ByteArray table = smbiosStructure(0, { 1, 2, 0, 0, 3 }, { "V", "1", "D" });
    std::filesystem::create_directories(dir.path() / "sys/firmware/dmi/tables");
    // The stream is a temporary, so it is closed and its data written out by the end of the
    // statement, before the dump is read.
    std::ofstream(dir.path() / "sys/firmware/dmi/tables/DMI", std::ios::binary)
        .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
    // The explicit length of 9 keeps the zero byte at offset 5 from cutting the string. Offsets 7
    // and 8 hold version 3.5.
    std::ofstream(dir.path() / "sys/firmware/dmi/tables/smbios_entry_point", std::ios::binary)
        << std::string("_SM3_\x00\x18\x03\x05", 9);

    const ByteArray data = readSmbiosDump(dir.path());
    ASSERT_EQ(data.size(), table.size() + 8);
    EXPECT_EQ(data[1], 3);
    EXPECT_EQ(data[2], 5);
    // The table is 16 bytes long, so its length fits in the lowest length byte.
    EXPECT_EQ(data[4], table.size());
    SmbiosTable walk(data);
    ASSERT_FALSE(walk.isAtEnd());
    EXPECT_EQ(smbiosString(walk, 1), "V");
}

} // namespace base
