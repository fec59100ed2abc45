/*
 * Checks EDID data and reads the maker, product code, timing and text from it. create() accepts
 * data only when the first block is complete, starts with the fixed header and passes the
 * checksum; the getters then index it without checking its size again.
 */
#include "base/edid.h"

#include <cstring>

namespace base {

namespace {

constexpr uint8_t kHeader[8] = { 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 };

} // namespace

// static
std::unique_ptr<Edid> Edid::create(std::vector<uint8_t> data)
{
    if (data.size() < kBlockSize)
        return nullptr;
    if (std::memcmp(data.data(), kHeader, sizeof(kHeader)) != 0)
        return nullptr;

    // Only the first block is summed, modulo 256.
    uint8_t sum = 0;
    for (size_t i = 0; i < kBlockSize; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    if (sum != 0)
        return nullptr;

    return std::unique_ptr<Edid>(new Edid(std::move(data)));
}

Edid::Edid(std::vector<uint8_t> data)
    : data_(std::move(data))
{
    // Nothing.
}

std::string Edid::manufacturerId() const
{
    // Big-endian, three 5-bit letters with 1 for A: bytes 0x04 0x43 give 0x0443, fields 1, 2, 3,
    // and so ABC.
    const uint16_t value = static_cast<uint16_t>((data_[8] << 8) | data_[9]);
    std::string id(3, ' ');
    id[0] = static_cast<char>(((value >> 10) & 0x1F) + 0x40);
    id[1] = static_cast<char>(((value >> 5) & 0x1F) + 0x40);
    id[2] = static_cast<char>((value & 0x1F) + 0x40);
    return id;
}

uint16_t Edid::productCode() const
{
    // Little-endian, unlike the manufacturer: bytes 0x34 0x12 give 0x1234.
    return static_cast<uint16_t>(data_[10] | (data_[11] << 8));
}

const uint8_t* Edid::firstDetailedTiming() const
{
    for (size_t offset : kDescriptorOffsets)
    {
        const uint8_t* block = data_.data() + offset;
        // Two leading zero bytes mark a descriptor that is no timing. The result points into
        // data_, so it must not outlive this object.
        if (block[0] != 0 || block[1] != 0)
            return block;
    }
    return nullptr;
}

const uint8_t* Edid::descriptor(uint8_t tag) const
{
    for (size_t offset : kDescriptorOffsets)
    {
        const uint8_t* block = data_.data() + offset;
        if (block[0] == 0 && block[1] == 0 && block[2] == 0 && block[3] == tag)
            return block;
    }
    return nullptr;
}

std::string Edid::descriptorText(uint8_t tag) const
{
    const uint8_t* block = descriptor(tag);
    if (!block)
        return std::string();

    std::string text;
    // The text follows five header bytes and ends at a line feed or with the descriptor.
    for (size_t i = 5; i < kDescriptorSize && block[i] != 0x0A; ++i)
        text.push_back(static_cast<char>(block[i]));
    return text;
}

} // namespace base
