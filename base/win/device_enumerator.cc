/*
 * Builds the device list in one pass over the bus directories and a second pass that fills in
 * names and driver data. The first pass reads each device's attributes and collects the vendor and
 * product ids it meets, so the id databases are loaded afterwards for just those ids. The second
 * pass combines attributes, database names and module information into the final fields. The
 * constructors store the finished vector, and walking it reads no files.
 */
#include "base/win/device_enumerator.h"

#include "base/files/sysfs_util.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"
#include "base/win/hardware_database.h"
#include "base/win/kernel_module_info.h"

#include <algorithm>
#include <optional>
#include <string_view>


namespace base::win {

namespace {

// Buses of CPUs, memory blocks, timers and other kernel objects that are no hardware a user
// would look for in a device list.
constexpr std::string_view kPseudoBuses[] =
{
    "clockevents", "clocksource", "container", "cpu", "event_source", "faux", "machinecheck",
    "memory", "memory_tiering", "node", "workqueue", "edac", "nvmem", "gpio", "cec",
};

bool isPseudoBus(std::string_view bus)
{
    return std::find(std::begin(kPseudoBuses), std::end(kPseudoBuses), bus) != std::end(kPseudoBuses);
}

// A 16-bit id in hexadecimal: "0x8086" (pci) or "046d" (usb, without the prefix).
std::optional<uint16_t> readHex16(const std::filesystem::path& path)
{
    // The optional prefix is stripped first, so "0x8086" and "8086" both give 0x8086. The checks
    // below leave one to four hexadecimal digits, which means the conversion can neither throw nor
    // exceed 16 bits. A bare "0x" keeps its 'x' and is rejected.
    std::string text = readSysfsString(path);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    {
        return std::nullopt;
    }
    return static_cast<uint16_t>(std::stoul(text, nullptr, 16));
}

// Gives the last component of the link's target, such as "e1000" for a driver link. The target
// itself need not exist, and a missing link gives an empty string instead of an exception.
std::string linkName(const std::filesystem::path& link)
{
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(link, error);
    if (error)
        return std::string();
    return target.filename().string();
}

} // namespace

// readDevices() is static and works on the parameter, so it can run here before root_ is
// initialized.
DeviceEnumerator::DeviceEnumerator(const std::filesystem::path& root)
    : devices_(readDevices(root, false)),
      root_(root)
{
    // Nothing.
}

DeviceEnumerator::DeviceEnumerator(const std::filesystem::path& root, PciOnly)
    : devices_(readDevices(root, true)),
      root_(root)
{
    // Nothing.
}

DeviceEnumerator::DeviceEnumerator(std::vector<Device> devices, const std::filesystem::path& root)
    : devices_(std::move(devices)),
      root_(root)
{
    // Nothing.
}

DeviceEnumerator::~DeviceEnumerator() = default;

// static
std::vector<DeviceEnumerator::Device> DeviceEnumerator::readDevices(
    const std::filesystem::path& root, bool pci_only)
{
    struct Ids
    {
        uint16_t vendor = 0;
        uint16_t product = 0;
        bool valid = false;
    };

    std::vector<Device> devices;
    // Runs parallel to devices: entry i holds the ids of device i, so both vectors must grow
    // together.
    std::vector<Ids> ids;
    HardwareDatabase::Wanted wanted_pci;
    HardwareDatabase::Wanted wanted_usb;

    const std::filesystem::path bus_dir = underRoot(root, "/sys/bus");
    for (const std::string& bus : listDirectory(bus_dir))
    {
        if (isPseudoBus(bus) || (pci_only && bus != "pci"))
            continue;

        const std::filesystem::path devices_dir = bus_dir / bus / "devices";
        for (const std::string& name : listDirectory(devices_dir))
        {
            // USB interfaces ("1-1:1.0") belong to their device.
            if (bus == "usb" && name.find(':') != std::string::npos)
                continue;

            Device device;
            device.sysfs_path = devices_dir / name;
            device.bus = bus;
            device.device_id = toValidUtf8(toUpperASCII(bus) + "\\" + name);

            // Stays invalid when either id is unreadable or the bus has none; the second pass then
            // skips the database lookup.
            Ids id;
            if (bus == "pci")
            {
                std::optional<uint16_t> vendor = readHex16(device.sysfs_path / "vendor");
                std::optional<uint16_t> product = readHex16(device.sysfs_path / "device");
                std::optional<int64_t> pci_class = readSysfsNumber(device.sysfs_path / "class");
                if (vendor && product)
                {
                    id = { *vendor, *product, true };
                    wanted_pci.insert({ *vendor, *product });
                }
                // A missing or negative class leaves pci_class at 0.
                if (pci_class && *pci_class >= 0)
                    device.pci_class = static_cast<uint32_t>(*pci_class);
            }
            else if (bus == "usb")
            {
                std::optional<uint16_t> vendor = readHex16(device.sysfs_path / "idVendor");
                std::optional<uint16_t> product = readHex16(device.sysfs_path / "idProduct");
                if (vendor && product)
                {
                    id = { *vendor, *product, true };
                    wanted_usb.insert({ *vendor, *product });
                }
                device.description = toValidUtf8(readSysfsString(device.sysfs_path / "product"));
                const std::string maker =
                    toValidUtf8(readSysfsString(device.sysfs_path / "manufacturer"));
                // A friendly name needs both strings; with just one of them the database may still
                // supply it in the second pass.
                if (!maker.empty() && !device.description.empty())
                    device.friendly_name = maker + " " + device.description;
            }
            else
            {
                device.description = toValidUtf8(readSysfsString(device.sysfs_path / "name"));
                if (device.description.empty())
                    device.description = toValidUtf8(readSysfsString(device.sysfs_path / "description"));
            }

            device.driver = toValidUtf8(linkName(device.sysfs_path / "driver"));
            // Scopes such as "device:1f" (one per PCI slot) name nothing and drive nothing.
            if (bus == "acpi" && device.description.empty() && device.driver.empty() &&
                readSysfsString(device.sysfs_path / "hid").empty())
            {
                // Leaving before both push_back calls keeps the two vectors aligned.
                continue;
            }
            devices.push_back(std::move(device));
            ids.push_back(id);
        }
    }

    HardwareDatabase pci_names;
    if (!wanted_pci.empty())
    {
        // Loading waits until all buses are scanned because the set of wanted ids has to be
        // complete. Without PCI ids the files are not opened at all.
        pci_names.load({ underRoot(root, "/usr/share/misc/pci.ids"),
                         underRoot(root, "/usr/share/hwdata/pci.ids") }, wanted_pci);
    }
    HardwareDatabase usb_names;
    if (!wanted_usb.empty())
    {
        usb_names.load({ underRoot(root, "/usr/share/misc/usb.ids"),
                         underRoot(root, "/var/lib/usbutils/usb.ids"),
                         underRoot(root, "/usr/share/hwdata/usb.ids") }, wanted_usb);
    }

    KernelModuleInfo modules(root);
    const std::filesystem::path modules_dir = underRoot(root, "/sys/module");

    for (size_t i = 0; i < devices.size(); ++i)
    {
        Device& device = devices[i];
        const Ids& id = ids[i];

        if (id.valid && (device.bus == "pci" || device.bus == "usb"))
        {
            const HardwareDatabase& names = device.bus == "pci" ? pci_names : usb_names;
            const std::string vendor = names.vendorName(id.vendor);
            const std::string product = names.deviceName(id.vendor, id.product);
            device.vendor = vendor;

            // The device's own product string takes precedence over the database name.
            if (device.description.empty())
                device.description = product;
            if (device.description.empty() && device.bus == "pci")
            {
                // The class value holds base class, subclass and programming interface, one byte
                // each. 0x010601 gives base class 0x01 and subclass 0x06, which the database can
                // name even when it does not know the device.
                device.description = pci_names.className(
                    static_cast<uint8_t>(device.pci_class >> 16),
                    static_cast<int>((device.pci_class >> 8) & 0xFF));
            }
            // Built from the database names alone, so it stays empty if either is unknown, even
            // where the description came from the class.
            if (device.friendly_name.empty() && !vendor.empty() && !product.empty())
                device.friendly_name = vendor + " " + product;
        }
        // The directory name is the last resort, so no device leaves here without a description.
        if (device.description.empty())
            device.description = device.sysfs_path.filename().string();

        if (!device.driver.empty())
        {
            // Out-of-tree modules carry their own version; the others are the kernel's.
            std::string module = linkName(device.sysfs_path / "driver" / "module");
            std::string version;
            if (!module.empty())
                version = readSysfsString(modules_dir / module / "version");
            // A module without a version file, or a driver without a module link, gets the kernel
            // release instead.
            device.driver_version = toValidUtf8(version.empty() ? modules.release() : version);
            // Code built into the kernel may show no module link, so the driver's own name serves
            // as the module name for the date lookup.
            device.driver_date = modules.date(module.empty() ? device.driver : module);
        }
    }

    return devices;
}

} // namespace base::win
