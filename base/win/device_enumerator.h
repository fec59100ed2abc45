#ifndef BASE_WIN_DEVICE_ENUMERATOR_H
#define BASE_WIN_DEVICE_ENUMERATOR_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace base::win {

// A snapshot of the devices the kernel shows under /sys/bus, walked by index from the first.
// Names and vendors come from the device's own attributes or the pci.ids / usb.ids databases; the
// driver values describe the kernel driver bound to it (its module's version and date). ACPI
// nodes without a hardware id, description or driver are namespace entries, not devices, and are
// left out. Subclasses narrow the snapshot to one kind.
class DeviceEnumerator
{
public:
    struct Device
    {
        std::filesystem::path sysfs_path;
        std::string bus;
        std::string friendly_name;
        std::string description;
        std::string device_id;
        std::string driver;
        std::string vendor;
        std::string driver_version;
        std::string driver_date;
        uint32_t pci_class = 0;
    };

    // Every device of every bus under |root|/sys/bus (pseudo buses such as cpu and memory left out).
    explicit DeviceEnumerator(const std::filesystem::path& root = "/");
    virtual ~DeviceEnumerator();

    bool isAtEnd() const { return index_ >= devices_.size(); }
    void advance() { ++index_; }
    size_t count() const { return devices_.size(); }

    const std::string& friendlyName() const { return current().friendly_name; }
    const std::string& description() const { return current().description; }
    const std::string& deviceId() const { return current().device_id; }
    // The driver values of the current device; empty when it has no driver bound (the date also
    // when its module carries none).
    const std::string& driverVersion() const { return current().driver_version; }
    const std::string& driverDate() const { return current().driver_date; }
    // The maker named by the device's vendor id; empty on buses without one.
    const std::string& driverVendor() const { return current().vendor; }

protected:
    struct PciOnly {};
    DeviceEnumerator(const std::filesystem::path& root, PciOnly);
    DeviceEnumerator(std::vector<Device> devices, const std::filesystem::path& root);

    const Device& current() const { return devices_[index_]; }
    const std::filesystem::path& root() const { return root_; }

    static std::vector<Device> readDevices(const std::filesystem::path& root, bool pci_only);

    std::vector<Device> devices_;

private:
    std::filesystem::path root_;
    size_t index_ = 0;

    DeviceEnumerator(const DeviceEnumerator&) = delete;
    DeviceEnumerator& operator=(const DeviceEnumerator&) = delete;
};

} // namespace base::win

#endif // BASE_WIN_DEVICE_ENUMERATOR_H
