/*
 * Lists the computer's display controllers by filtering the device records read under a root
 * folder before the base enumerator receives them. The accessors then describe the enumerator's
 * current device, taking class names from a pci.ids file and the memory size from the device's
 * sysfs folder.
 */
#include "base/win/video_adapter_enumarator.h"

#include "base/files/sysfs_util.h"
#include "base/strings/unicode.h"
#include "base/win/hardware_database.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace base::win {

namespace {

constexpr uint64_t kResourcePrefetch = 0x2000;
constexpr uint64_t kResourceMemory = 0x200;

std::vector<DeviceEnumerator::Device> displayOnly(std::vector<DeviceEnumerator::Device> devices)
{
    // The class code holds base class, subclass and interface in one byte each, so 0x030200 >> 16
    // gives 0x03 and stays whatever its subclass.
    devices.erase(std::remove_if(devices.begin(), devices.end(),
                                 [](const DeviceEnumerator::Device& device)
                                 { return (device.pci_class >> 16) != 0x03; }),
                  devices.end());
    return devices;
}

} // namespace

VideoAdapterEnumarator::VideoAdapterEnumarator(const std::filesystem::path& root)
    : DeviceEnumerator(displayOnly(readDevices(root, true)), root)
{
    // Nothing.
}

VideoAdapterEnumarator::~VideoAdapterEnumarator() = default;

std::string VideoAdapterEnumarator::adapterString() const
{
    return friendlyName().empty() ? description() : friendlyName();
}

std::string VideoAdapterEnumarator::chipType() const
{
    const uint32_t pci_class = current().pci_class;
    HardwareDatabase names;
    // Both locations are resolved under the enumerator's root; if loading fails the name is empty.
    if (!names.load({ underRoot(root(), "/usr/share/misc/pci.ids"),
                      underRoot(root(), "/usr/share/hwdata/pci.ids") }, {}))
    {
        return std::string();
    }
    // For 0x030000 this looks up class 3, subclass 0.
    return names.className(static_cast<uint8_t>(pci_class >> 16),
                           static_cast<int>((pci_class >> 8) & 0xFF));
}

uint64_t VideoAdapterEnumarator::memorySize() const
{
    // Each line of "resource": start, end and flags of one window, in hexadecimal.
    std::optional<std::string> text = readFileToString(current().sysfs_path / "resource", 65536);
    if (!text)
        return 0;

    uint64_t largest = 0;
    size_t pos = 0;
    while (pos < text->size())
    {
        size_t end = text->find('\n', pos);
        if (end == std::string::npos)
            end = text->size();
        const std::string line = text->substr(pos, end - pos);
        // Steps past the newline; after an unterminated last line this exceeds the size and ends
        // the loop.
        pos = end + 1;

        uint64_t start = 0;
        uint64_t last = 0;
        uint64_t flags = 0;
        if (std::sscanf(line.c_str(), "%" SCNx64 " %" SCNx64 " %" SCNx64, &start, &last, &flags) != 3)
            continue;
        // Unused windows are all zeros and drop out here, as do register windows that are not
        // prefetchable.
        if (last <= start || !(flags & kResourceMemory) || !(flags & kResourcePrefetch))
            continue;
        // The end address is inclusive, hence the + 1: 0xe0000000 to 0xefffffff is 0x10000000
        // bytes, 256 MiB.
        largest = std::max(largest, last - start + 1);
    }
    return largest;
}

} // namespace base::win
