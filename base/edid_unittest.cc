/*
 * Builds a minimal block that create() accepts, damages copies of it so that one check at a time
 * has to refuse them, and reads the decoded fields back from known bytes.
 */
#include "base/edid.h"

#include <gtest/gtest.h>

namespace base {

namespace {

std::vector<uint8_t> validBlock(size_t size = 128)
{
    std::vector<uint8_t> data(size, 0);
    const uint8_t header[8] = { 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 };
    std::copy(std::begin(header), std::end(header), data.begin());
    // "DEL": D=4, E=5, L=12.
    const uint16_t code = (4 << 10) | (5 << 5) | 12;
    // Big-endian: the code is 0x10AC, so byte 8 holds 0x10 and byte 9 holds 0xAC.
    data[8] = static_cast<uint8_t>(code >> 8);
    data[9] = static_cast<uint8_t>(code & 0xFF);
    // Little-endian, unlike the manufacturer code: 0xB1, 0xA0 reads back as 0xA0B1.
    data[10] = 0xB1;
    data[11] = 0xA0;
    uint8_t sum = 0;
    for (size_t i = 0; i < 127; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    // Brings the sum of all 128 bytes to 0 modulo 256.
    data[127] = static_cast<uint8_t>(0x100 - sum);
    return data;
}

} // namespace

TEST(EdidTest, Validation)
{
    EXPECT_NE(Edid::create(validBlock()), nullptr);
    // Extension blocks are accepted; only the base block is checked.
    std::vector<uint8_t> extended = validBlock(256);
    extended[200] = 0x55;
    EXPECT_NE(Edid::create(extended), nullptr);

    std::vector<uint8_t> off_by_one = validBlock();
    off_by_one[127] = static_cast<uint8_t>(off_by_one[127] + 1);
    EXPECT_EQ(Edid::create(off_by_one), nullptr);

    std::vector<uint8_t> short_block = validBlock();
    short_block.resize(127);
    EXPECT_EQ(Edid::create(short_block), nullptr);

    std::vector<uint8_t> bad_header = validBlock();
    bad_header[1] = 0xFE;
    // The header byte fell by one, so the checksum byte rises by one: the sum stays zero and only
    // the header check can refuse the block.
    bad_header[127] = static_cast<uint8_t>(bad_header[127] + 1);
    EXPECT_EQ(Edid::create(bad_header), nullptr);

    EXPECT_EQ(Edid::create({}), nullptr);
}

TEST(EdidTest, ManufacturerAndProduct)
{
    std::unique_ptr<Edid> edid = Edid::create(validBlock());
    ASSERT_NE(edid, nullptr);
    EXPECT_EQ(edid->manufacturerId(), "DEL");
    EXPECT_EQ(edid->productCode(), 0xA0B1);
    EXPECT_EQ(edid->firstDetailedTiming(), nullptr);
    EXPECT_EQ(edid->descriptorText(Edid::kMonitorNameTag), "");
}

} // namespace base
