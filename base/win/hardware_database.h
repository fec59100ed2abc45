#ifndef BASE_WIN_HARDWARE_DATABASE_H
#define BASE_WIN_HARDWARE_DATABASE_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace base::win {

// Vendor and product names from an id database in the pci.ids / usb.ids text format. Only the ids
// asked for are kept: the file is scanned once for them, which costs far less than indexing it.
class HardwareDatabase
{
public:
    // (vendor, device) pairs; a device of -1 asks for the vendor's name only.
    using Wanted = std::set<std::pair<uint16_t, int>>;

    HardwareDatabase() = default;

    // Scans the first of |candidates| that exists. False when none can be read.
    bool load(std::initializer_list<std::filesystem::path> candidates, const Wanted& wanted);

    std::string vendorName(uint16_t vendor) const;
    std::string deviceName(uint16_t vendor, uint16_t device) const;
    // The PCI class or subclass name ("Display controller", "VGA compatible controller").
    std::string className(uint8_t class_code, int subclass = -1) const;

private:
    void parse(std::string_view content, const Wanted& wanted);

    std::map<uint16_t, std::string> vendors_;
    std::map<std::pair<uint16_t, uint16_t>, std::string> devices_;
    std::map<std::pair<uint8_t, int>, std::string> classes_;
};

} // namespace base::win

#endif // BASE_WIN_HARDWARE_DATABASE_H
