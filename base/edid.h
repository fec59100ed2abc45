#ifndef BASE_EDID_H
#define BASE_EDID_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace base {

// A validated EDID block of one monitor: at least 128 bytes, the fixed header and a zero checksum
// over the base block. Only the base block is decoded; extension blocks are kept but ignored.
class Edid
{
public:
    // Offsets into the base block.
    static constexpr size_t kBlockSize = 128;
    static constexpr size_t kDescriptorOffsets[4] = { 54, 72, 90, 108 };
    static constexpr size_t kDescriptorSize = 18;

    static constexpr uint8_t kMonitorNameTag = 0xFC;
    static constexpr uint8_t kSerialNumberTag = 0xFF;
    static constexpr uint8_t kRangeLimitsTag = 0xFD;

    // None when |data| is shorter than 128 bytes, lacks the header or has a bad checksum.
    static std::unique_ptr<Edid> create(std::vector<uint8_t> data);

    const uint8_t* data() const { return data_.data(); }
    size_t size() const { return data_.size(); }
    uint8_t byte(size_t offset) const { return data_[offset]; }

    // The three-letter manufacturer code ("DEL").
    std::string manufacturerId() const;
    uint16_t productCode() const;

    // The first detailed timing block, or null when the four descriptors hold none.
    const uint8_t* firstDetailedTiming() const;
    // The first display descriptor with |tag|, or null.
    const uint8_t* descriptor(uint8_t tag) const;
    // The raw text of the first text descriptor with |tag|: bytes 5 onward up to the first 0x0A,
    // or all 13 bytes; empty when there is none. Not yet valid UTF-8.
    std::string descriptorText(uint8_t tag) const;

private:
    explicit Edid(std::vector<uint8_t> data);

    std::vector<uint8_t> data_;
};

} // namespace base

#endif // BASE_EDID_H
