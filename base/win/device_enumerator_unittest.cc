/*
 * Checks the hardware database and the device and printer enumerators against fixtures with known
 * contents. The device tests write a small sysfs tree into a temporary directory and pass that as
 * the root, so the results do not depend on the machine. One test walks the real system instead
 * and checks only what holds on any host. The printer test builds its destination list in memory
 * through the CUPS API and needs no print server.
 */
#include "base/win/device_enumerator.h"

#include "base/files/file_tree_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/win/hardware_database.h"
#include "base/win/printer_enumerator.h"
#include "base/win/video_adapter_enumarator.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

namespace base::win {

// The fixture mixes vendors, devices, a subsystem line, classes and an "AT" section, so the scan
// has to tell them apart by prefix and indentation. Device 1001 exists in the file but was not
// requested, and therefore has no name.
TEST(HardwareDatabaseTest, ScansOnlyWhatIsAskedFor)
{
    ScopedTempDir dir;
    test::writeFile(dir.path(), "ids",
                    "# comment\n"
                    "1af4  Red Hat, Inc.\n"
                    "\t1000  Virtio network device\n"
                    "\t\t1af4 0001  Virtio network device (subsystem)\n"
                    "\t1001  Virtio block device\n"
                    "8086  Intel Corporation\n"
                    "\t100e  82540EM Gigabit Ethernet Controller\n"
                    "C 02  Network controller\n"
                    "\t00  Ethernet controller\n"
                    "C 03  Display controller\n"
                    "AT 0001  Not a vendor\n");

    HardwareDatabase names;
    // The first path does not exist and the second one has to be used in its place. A product of
    // -1 asks for the vendor alone, which is why 8086 gets a name below but its device 100e does
    // not.
    ASSERT_TRUE(names.load({ dir.path() / "missing", dir.path() / "ids" }, { { 0x1af4, 0x1000 }, { 0x8086, -1 } }));
    EXPECT_EQ(names.vendorName(0x1af4), "Red Hat, Inc.");
    EXPECT_EQ(names.deviceName(0x1af4, 0x1000), "Virtio network device");
    EXPECT_EQ(names.deviceName(0x1af4, 0x1001), "");
    EXPECT_EQ(names.vendorName(0x8086), "Intel Corporation");
    EXPECT_EQ(names.deviceName(0x8086, 0x100e), "");
    // Classes were not part of the request, yet their names are available after the load.
    EXPECT_EQ(names.className(0x02), "Network controller");
    EXPECT_EQ(names.className(0x02, 0x00), "Ethernet controller");
    EXPECT_EQ(names.className(0x03), "Display controller");
    EXPECT_EQ(names.className(0x04), "");

    HardwareDatabase none;
    // With no readable file among the paths, load() reports failure.
    EXPECT_FALSE(none.load({ dir.path() / "missing" }, {}));
}

TEST(DeviceEnumeratorTest, DevicesOfTheBuses)
{
    ScopedTempDir dir;
    const std::filesystem::path& root = dir.path();
    test::writeFile(root, "usr/share/misc/pci.ids", "8086  Intel Corporation\n\t100e  82540EM\n"
                                                    "C 01  Mass storage controller\n\t06  SATA controller\n");
    test::writeFile(root, "usr/share/misc/usb.ids", "0403  Future Technology Devices International, Ltd\n"
                                                    "\t2222  Fixture Serial\n"
                                                    "046d  Logitech, Inc.\n\tc52b  Unifying Receiver\n");

    test::writeFile(root, "sys/bus/pci/devices/0000:00:03.0/vendor", "0x8086\n");
    test::writeFile(root, "sys/bus/pci/devices/0000:00:03.0/device", "0x100e\n");
    test::writeFile(root, "sys/bus/pci/devices/0000:00:03.0/class", "0x020000\n");
    test::makeLink(root, "sys/bus/pci/devices/0000:00:03.0/driver", "../../../bus/pci/drivers/e1000");
    // Neither 1234 nor 5678 is in the pci.ids fixture, so this device can only be named through
    // its class.
    test::writeFile(root, "sys/bus/pci/devices/0000:00:1f.2/vendor", "0x1234\n");
    test::writeFile(root, "sys/bus/pci/devices/0000:00:1f.2/device", "0x5678\n");
    test::writeFile(root, "sys/bus/pci/devices/0000:00:1f.2/class", "0x010601\n");

    test::writeFile(root, "sys/bus/usb/devices/1-1/idVendor", "046d\n");
    test::writeFile(root, "sys/bus/usb/devices/1-1/idProduct", "c52b\n");
    // The colon marks a USB interface, which must not add a row of its own.
    test::writeFile(root, "sys/bus/usb/devices/1-1:1.0/bInterfaceClass", "03\n");
    test::writeFile(root, "sys/bus/usb/devices/2-1/idVendor", "1111\n");
    test::writeFile(root, "sys/bus/usb/devices/2-1/idProduct", "2222\n");
    test::writeFile(root, "sys/bus/usb/devices/2-1/manufacturer", "Maker\n");
    // The byte 0xFF never occurs in valid UTF-8, so it tests the conversion of device strings.
    test::writeFile(root, "sys/bus/usb/devices/2-1/product", "Gadget \xFF\n");

    // Ids with a leading zero are hexadecimal all the same.
    test::writeFile(root, "sys/bus/usb/devices/3-1/idVendor", "0403\n");
    test::writeFile(root, "sys/bus/usb/devices/3-1/idProduct", "2222\n");
    test::writeFile(root, "sys/bus/cpu/devices/cpu0/online", "1\n");
    test::writeFile(root, "sys/bus/memory/devices/memory0/online", "1\n");
    test::writeFile(root, "sys/bus/serio/devices/serio0/description", "i8042 KBD port\n");

    struct Row { std::string description, friendly, id, driver; };
    std::vector<Row> rows;
    for (DeviceEnumerator enumerator(root); !enumerator.isAtEnd(); enumerator.advance())
    {
        rows.push_back({ enumerator.description(), enumerator.friendlyName(), enumerator.deviceId(),
                         enumerator.driverVendor() });
        // The tree has no module information, so even the device bound to e1000 has no driver
        // date.
        EXPECT_EQ(enumerator.driverDate(), "");
    }

    // Two PCI devices, one serio device and three USB devices remain. The cpu and memory entries
    // are on pseudo buses, and interface 1-1:1.0 is dropped. The fixed row numbers below rely on
    // buses and devices being listed in sorted order.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].description, "82540EM");
    EXPECT_EQ(rows[0].friendly, "Intel Corporation 82540EM");
    EXPECT_EQ(rows[0].id, "PCI\\0000:00:03.0");
    // The vendor is the maker the id names, not the driver.
    EXPECT_EQ(rows[0].driver, "Intel Corporation");
    EXPECT_EQ(rows[1].driver, "");
    // Unknown ids: the class names the device.
    EXPECT_EQ(rows[1].description, "SATA controller");
    EXPECT_EQ(rows[1].friendly, "");
    EXPECT_EQ(rows[2].id, "SERIO\\serio0");
    EXPECT_EQ(rows[2].description, "i8042 KBD port");
    EXPECT_EQ(rows[3].description, "Unifying Receiver");
    EXPECT_EQ(rows[3].friendly, "Logitech, Inc. Unifying Receiver");
    // The invalid byte has become U+FFFD, which is EF BF BD in UTF-8. Vendor 1111 is absent from
    // usb.ids, so both names come from the device's own strings.
    EXPECT_EQ(rows[4].description, "Gadget \xEF\xBF\xBD");
    EXPECT_EQ(rows[4].friendly, "Maker Gadget \xEF\xBF\xBD");
    EXPECT_EQ(rows[5].description, "Fixture Serial");
    EXPECT_EQ(rows[5].friendly, "Future Technology Devices International, Ltd Fixture Serial");

    // Only the display controllers are video adapters.
    VideoAdapterEnumarator adapters(root);
    // The PCI classes in the tree have base 0x02 and 0x01, while display controllers have base
    // 0x03.
    EXPECT_TRUE(adapters.isAtEnd());
}

// The ACPI nodes of a virtual machine: the per-slot scopes "device:NN" have neither a hardware id
// nor a driver and are no devices.
TEST(DeviceEnumeratorTest, AcpiDevicesWithNameOrDriver)
{
    ScopedTempDir dir;
    const std::filesystem::path& root = dir.path();
    const std::string acpi = "sys/bus/acpi/devices/";
    test::writeFile(root, acpi + "LNXSYSTM:00/hid", "LNXSYSTM\n");
    test::writeFile(root, acpi + "LNXSYSTM:00/path", "\\\n");
    test::writeFile(root, acpi + "PNP0A08:00/hid", "PNP0A08\n");
    test::writeFile(root, acpi + "PNP0A08:00/path", "\\_SB_.PC00\n");
    test::writeFile(root, acpi + "PNP0A08:00/adr", "0x00000000\n");
    test::writeFile(root, acpi + "PNP0501:00/hid", "PNP0501\n");
    test::writeFile(root, acpi + "PNP0501:00/path", "\\_SB_.COM1\n");
    test::writeFile(root, acpi + "device:00/path", "\\_SB_.PC00.S000\n");
    test::writeFile(root, acpi + "device:00/adr", "0x00000000\n");
    test::writeFile(root, acpi + "device:1f/path", "\\_SB_.PC00.S031\n");
    test::writeFile(root, acpi + "device:1f/adr", "0x001f0000\n");
    test::writeFile(root, acpi + "device:20/path", "\\_SB_.PC00.S032\n");
    // Only the link's last component, "video", matters, so the target is never created. This
    // driver is what keeps device:20 in the list although it has no hid file.
    test::makeLink(root, acpi + "device:20/driver", "../../../../bus/acpi/drivers/video");
    // The driver's date is the one its module carries.
    test::writeFile(root, "proc/sys/kernel/osrelease", "6.18.44-test\n");
    // The entries are separated by zero bytes, so the length is passed explicitly; otherwise the
    // string would end after the first entry. The 65 bytes are 35 and 28 characters, each followed
    // by its zero.
    test::writeFile(root, "lib/modules/6.18.44-test/modules.builtin.modinfo",
                    std::string("video.description=ACPI Video Driver\0video.version=0.9 2019/03/08\0", 65));

    std::vector<std::string> ids;
    std::vector<std::string> dates;
    for (DeviceEnumerator enumerator(root); !enumerator.isAtEnd(); enumerator.advance())
    {
        ids.push_back(enumerator.deviceId());
        dates.push_back(enumerator.driverDate());
    }
    // The first three nodes have no driver and so no date. The last takes 2019/03/08 from the
    // module's version text, giving month, day and year without leading zeros.
    EXPECT_EQ(dates, (std::vector<std::string>{ "", "", "", "3-8-2019" }));
    // Upper case sorts before lower case, which puts device:20 last. Only the bus part of the id
    // is converted to upper case.
    EXPECT_EQ(ids, (std::vector<std::string>{ "ACPI\\LNXSYSTM:00", "ACPI\\PNP0501:00",
                                              "ACPI\\PNP0A08:00", "ACPI\\device:20" }));
}

// The loop may run zero times on a host without such devices. Both checks hold for any device,
// since the description falls back to the directory name and the id is built from bus and name.
TEST(DeviceEnumeratorTest, RealHost)
{
    DeviceEnumerator enumerator;
    for (; !enumerator.isAtEnd(); enumerator.advance())
    {
        EXPECT_FALSE(enumerator.description().empty());
        EXPECT_FALSE(enumerator.deviceId().empty());
    }
}

TEST(PrinterEnumeratorTest, Destinations)
{
    cups_dest_t* dests = nullptr;
    int count = 0;
    count = cupsAddDest("Office", nullptr, count, &dests);
    // An instance is a second set of options for the same printer. It makes three destinations in
    // total, but only two printers are expected below.
    count = cupsAddDest("Office", "draft", count, &dests);
    count = cupsAddDest("Lab", nullptr, count, &dests);
    // Looked up after the last cupsAddDest() call, because adding a destination can reallocate the
    // array and leave earlier pointers dangling.
    cups_dest_t* office = cupsGetDest("Office", nullptr, count, dests);
    ASSERT_NE(office, nullptr);
    office->is_default = 1;
    office->num_options = cupsAddOption("printer-is-shared", "true", office->num_options, &office->options);
    office->num_options = cupsAddOption("device-uri", "ipp://printer.lan/ipp", office->num_options, &office->options);
    office->num_options = cupsAddOption("printer-make-and-model", "Fixture Laser", office->num_options, &office->options);

    std::vector<PrinterEnumerator::Printer> printers;
    for (PrinterEnumerator enumerator(dests, count); !enumerator.isAtEnd(); enumerator.advance())
        printers.push_back(enumerator.printer());
    // The printers are examined after this call, so each Printer must hold its own copies of the
    // strings.
    cupsFreeDests(count, dests);

    ASSERT_EQ(printers.size(), 2u);
    // Lab was added last but is expected first, because CUPS keeps the destinations sorted by
    // name.
    EXPECT_EQ(printers[0].name, "Lab");
    EXPECT_FALSE(printers[0].is_default);
    EXPECT_FALSE(printers[0].shared);
    // The share name is empty for an unshared printer and equals the printer's name for a shared
    // one.
    EXPECT_EQ(printers[0].share_name, "");
    EXPECT_EQ(printers[1].name, "Office");
    EXPECT_TRUE(printers[1].is_default);
    EXPECT_TRUE(printers[1].shared);
    EXPECT_EQ(printers[1].share_name, "Office");
    EXPECT_EQ(printers[1].port, "ipp://printer.lan/ipp");
    EXPECT_EQ(printers[1].driver, "Fixture Laser");
}

} // namespace base::win
