/*
 * Runs whole reports against a fixture computer and checks, for each category, which sub-messages
 * are present and what they hold. SetUp writes that computer's files below a temporary folder,
 * report() passes the folder to createSystemInfo as the root, and presentFields() reduces the
 * reply to the numbers of the sub-messages it carries. The values in the big table follow from the
 * bytes SetUp writes, so the two have to change together. The last test reads the real machine
 * instead and claims only what holds on an ordinary host.
 */
#include "host/system_info/system_info.h"

#include "base/files/scoped_temp_dir.h"
#include "host/system_info/system_info_test_util.h"
#include "proto/serialization.h"
#include "proto/system_info.pb.h"
#include "proto/system_info_constants.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <stdlib.h>

// POSIX leaves the declaration of this variable to the program; the empty-environment test below
// replaces its value.
extern char** environ;

namespace host {

namespace {

namespace si = proto::system_info;

// A small computer: one display adapter with a monitor, SMBIOS tables, a laptop battery, a
// network card with routes and sockets, a disk, two services, a driver, two packages, a Samba
// share and a journal.
class SystemInfoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::filesystem::path& root = dir_.path();
        test::writeFile(root, "etc/os-release", "PRETTY_NAME=\"Fixture Linux 1.0\"\n");
        test::writeFile(root, "etc/hosts", "127.0.1.1 box.lan.example box\n");
        // Integer division gives the four logical processors the core ids 0, 0, 1, 1 in package 0:
        // one package, two cores, four threads.
        for (int cpu = 0; cpu < 4; ++cpu)
        {
            const std::string topology = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
            test::writeFile(root, topology + "physical_package_id", "0\n");
            test::writeFile(root, topology + "core_id", std::to_string(cpu / 2) + "\n");
        }
        test::writeFile(root, "sys/devices/system/cpu/online", "0-3\n");

        // Each structure's list holds the bytes after its 4-byte header, and strings are referred
        // to by number from 1, with 0 for none. In the memory device (type 17) the pair 0x00, 0x20
        // is the size 0x2000 = 8192 MB, 0x09 the form factor DIMM, 1 the locator string, 0x1A the
        // type DDR4, and 0x80, 0x0C the speed 0x0C80 = 3200. Type 127 ends the table.
        test::writeBytes(root, "sys/firmware/dmi/tables/DMI", tableOf(test::smbiosDump({
            test::smbiosStructure(0, { 1, 2, 0, 0, 3, 0 }, { "Fixture BIOS Inc.", "1.2.3", "01/02/2024" }),
            test::smbiosStructure(2, { 1, 2, 0, 0 }, { "Board Maker", "B-100" }),
            test::smbiosStructure(17, { 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x20, 0x09, 0, 1, 0, 0x1A, 0, 0, 0x80, 0x0C },
                                  { "DIMM 0" }),
            test::smbiosStructure(127, {}, {}),
        })));
        // The explicit length of 9 is needed because the text contains a zero byte, at which a
        // string made from the plain literal would end. The last two bytes are the SMBIOS version,
        // 3.2.
        test::writeFile(root, "sys/firmware/dmi/tables/smbios_entry_point", std::string("_SM3_\x00\x18\x03\x02", 9));

        test::writeFile(root, "usr/share/misc/pci.ids",
                        "1234  Fixture Graphics\n\t1111  FX 100\n"
                        "C 03  Display controller\n\t00  VGA compatible controller\n");
        const std::string gpu = "sys/bus/pci/devices/0000:00:02.0/";
        test::writeFile(root, gpu + "vendor", "0x1234\n");
        test::writeFile(root, gpu + "device", "0x1111\n");
        // Base class 03 and subclass 00, which the list above names "VGA compatible controller".
        test::writeFile(root, gpu + "class", "0x030000\n");
        // Each line is start, end and flags, with the end included: 0xfd000000 to 0xfdffffff is 16
        // MiB, the second range 4 KiB. The adapter's expected memory is the first range alone.
        test::writeFile(root, gpu + "resource",
                        "0x00000000fd000000 0x00000000fdffffff 0x0000000000042208\n"
                        "0x00000000fe000000 0x00000000fe000fff 0x0000000000040200\n");
        test::writeBytes(root, "sys/class/drm/card0-HDMI-A-1/edid", test::edidBlock([](std::vector<uint8_t>& e)
        {
            // Bytes 54 and 55 are the pixel clock, low byte first: 0x1D01 = 7425 units of 10 kHz,
            // or 74.25 MHz. A value other than zero is what marks the descriptor as a timing.
            e[54] = 0x01; e[55] = 0x1D; // A detailed timing.
        }));
        test::writeFile(root, "sys/class/drm/card0-HDMI-A-1/status", "connected\n");
        // A connector without a monitor, which must not add an entry.
        test::writeFile(root, "sys/class/drm/card0-DP-1/status", "disconnected\n");

        test::writeFile(root, "sys/class/power_supply/AC/type", "Mains\n");
        test::writeFile(root, "sys/class/power_supply/AC/online", "1\n");
        test::writeFile(root, "sys/class/power_supply/BAT0/type", "Battery\n");
        test::writeFile(root, "sys/class/power_supply/BAT0/status", "Charging\n");
        // The charge is 21000000 / 42000000 = 50%. The depreciation is what a full charge has lost
        // against the design, 1 - 42000000 / 50000000 = 16%.
        test::writeFile(root, "sys/class/power_supply/BAT0/energy_now", "21000000\n");
        test::writeFile(root, "sys/class/power_supply/BAT0/energy_full", "42000000\n");
        test::writeFile(root, "sys/class/power_supply/BAT0/energy_full_design", "50000000\n");

        // Type 1 is Ethernet, and the speed below is in Mbit/s, so 1000 becomes 1000000000 in the
        // report.
        test::writeFile(root, "sys/class/net/eth0/type", "1\n");
        test::writeFile(root, "sys/class/net/eth0/address", "52:54:00:12:34:56\n");
        test::writeFile(root, "sys/class/net/eth0/speed", "1000\n");
        // Addresses are hexadecimal with the first octet in the lowest byte: 010200C0 holds C0,
        // 00, 02, 01 from the low end, which is 192.0.2.1. A destination and mask of zero make it
        // the default route.
        test::writeFile(root, "proc/net/route",
                        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                        "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
        // Port 1B8A is 7050 and state 0A is listening. The inode, 4242, is what ties the socket to
        // a process.
        test::writeFile(root, "proc/net/tcp",
                        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                        "   0: 00000000:1B8A 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4242 1\n");
        test::writeFile(root, "proc/net/udp",
                        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
                        "  1: 0100007F:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000   101        0 4343 2\n");
        // The links in the process's fd folder name the sockets by inode, so both connections
        // belong to process 1234, whose name is in comm.
        test::writeFile(root, "proc/1234/comm", "fixtured\n");
        test::makeLink(root, "proc/1234/fd/3", "socket:[4242]");
        test::makeLink(root, "proc/1234/fd/4", "socket:[4343]");

        // Only the second mount is a disk: the summary expects one drive, so proc must be left
        // out.
        test::writeFile(root, "proc/self/mounts",
                        "proc /proc proc rw 0 0\n/dev/vda1 / ext4 rw 0 0\n");

        // Nothing in the fixture says that the unit runs, so it is expected as stopped.
        test::writeFile(root, "lib/systemd/system/fixture.service",
                        "[Unit]\nDescription=Fixture daemon\n[Service]\nExecStart=/usr/sbin/fixtured -f\n"
                        "[Install]\nWantedBy=multi-user.target\n");
        // The link in the wants folder is what enables the unit; it makes the expected startup
        // type automatic.
        test::makeLink(root, "etc/systemd/system/multi-user.target.wants/fixture.service",
                       "/lib/systemd/system/fixture.service");
        // The kernel release names the folder under lib/modules, so this text and the path of
        // modules.dep must match.
        test::writeFile(root, "proc/sys/kernel/osrelease", "6.1.0-fixture\n");
        test::writeFile(root, "proc/modules", "virtio_net 69632 0 - Live 0x0000000000000000\n");
        // Modules to the right of the colon are dependencies. The one named there has no line of
        // its own and is not expected as a driver.
        test::writeFile(root, "lib/modules/6.1.0-fixture/modules.dep",
                        "kernel/drivers/net/virtio_net.ko: kernel/net/core/failover.ko\n");

        // The second package is removed with its configuration kept, so only the first is
        // expected.
        test::writeFile(root, "var/lib/dpkg/status",
                        "Package: fixture-tools\nStatus: install ok installed\nMaintainer: Jane Doe <jane@example.org>\n"
                        "Architecture: amd64\nVersion: 1.0-1\nDescription: tools\n more text\n\n"
                        "Package: removed\nStatus: deinstall ok config-files\nVersion: 2\n");

        // A workstation licence, and one without a serial that is no licence.
        test::writeFile(root, "etc/vmware/license-ws-170-e1-202208",
                        "#VMware software license\n"
                        "StartFields = \"Cpt, ProductID, LicenseVersion, LicenseType, LicenseEdition, Serial, Epoch\"\n"
                        "Cpt = \"COPYRIGHT (c) VMware, Inc. 1999-2022\"\n"
                        "ProductID = \"VMware Workstation\"\n"
                        "LicenseVersion = \"17.0\"\n"
                        "LicenseType = \"Site\"\n"
                        "LicenseEdition = \"ws.pro.1\"\n"
                        "Serial = \"AB1CD-EF2GH-IJ3KL-MN4OP-QR5ST\"\n"
                        "Epoch = \"2022-8-1\"\n");
        test::writeFile(root, "etc/vmware/license-ws-160-e1-202001", "ProductID = \"VMware Workstation\"\n");
        // This file has a serial and a product, so its name has to keep it out: the test expects
        // one licence.
        test::writeFile(root, "etc/vmware/config", "Serial = \"not a licence\"\nProductID = \"x\"\n");

        // The global section is not a share; it supplies the workgroup of the summary.
        test::writeFile(root, "etc/samba/smb.conf",
                        "[global]\nworkgroup = FIXTURE\n[data]\npath = /srv/data\ncomment = Data\n");
    }

    // Cuts off the first 8 bytes of the dump, which must be at least that long: the DMI file holds
    // the structures alone.
    static std::vector<uint8_t> tableOf(const std::vector<uint8_t>& dump)
    {
        return std::vector<uint8_t>(dump.begin() + 8, dump.end());
    }

    // Uses the overload without serialization. Each call starts from an empty reply, so categories
    // cannot leak into one another.
    si::SystemInfo report(const std::string& category)
    {
        si::SystemInfoRequest request;
        request.set_category(category);
        si::SystemInfo reply;
        createSystemInfo(request, &reply, dir_.path());
        return reply;
    }

    // The category fields (1 to 23) the reply carries.
    static std::vector<int> presentFields(const si::SystemInfo& reply)
    {
        // The rows are in ascending order and so is the result, which is compared with literal
        // lists element by element. The footer is not among them and needs a check of its own.
        const std::pair<int, bool> fields[] =
        {
            { 1, reply.has_computer() }, { 2, reply.has_operating_system() },
            { 3, reply.has_motherboard() }, { 4, reply.has_bios() }, { 5, reply.has_processor() },
            { 6, reply.has_memory() }, { 7, reply.has_logical_drives() }, { 8, reply.has_printers() },
            { 9, reply.has_network_adapters() }, { 10, reply.has_network_shares() },
            { 11, reply.has_windows_devices() }, { 12, reply.has_video_adapters() },
            { 13, reply.has_monitors() }, { 14, reply.has_power_options() }, { 15, reply.has_drivers() },
            { 16, reply.has_services() }, { 17, reply.has_environment_variables() },
            { 18, reply.has_event_logs() }, { 19, reply.has_routes() }, { 20, reply.has_connections() },
            { 21, reply.has_licenses() }, { 22, reply.has_applications() }, { 23, reply.has_open_files() },
        };
        std::vector<int> present;
        for (const auto& [number, has] : fields)
        {
            if (has)
                present.push_back(number);
        }
        return present;
    }

    // The test framework makes a new fixture object for each test, so every test has a folder of
    // its own.
    base::ScopedTempDir dir_;
};

} // namespace

TEST_F(SystemInfoTest, EveryCategory)
{
    struct Case
    {
        const char* category;
        // The exact set of sub-messages, in ascending order; an empty list demands that the reply
        // carries none besides the footer.
        std::vector<int> fields;
        // Null where there is nothing more to check. A failed ASSERT in it leaves only this
        // function, and the loop carries on.
        std::function<void(const si::SystemInfo&)> check;
    };

    const Case cases[] =
    {
        { si::kSummary, { 1, 2, 3, 4, 5, 6, 7 }, [](const si::SystemInfo& r)
        {
            EXPECT_EQ(r.operating_system().name(), "Fixture Linux 1.0");
            EXPECT_EQ(r.computer().domain(), "");  // The host name is the real one, not "box".
            EXPECT_EQ(r.computer().workgroup(), "FIXTURE");
            EXPECT_EQ(r.processor().packages(), 1u);
            EXPECT_EQ(r.processor().cores(), 2u);
            EXPECT_EQ(r.processor().threads(), 4u);
            EXPECT_EQ(r.bios().vendor(), "Fixture BIOS Inc.");
            EXPECT_EQ(r.bios().version(), "1.2.3");
            EXPECT_EQ(r.bios().date(), "01/02/2024");
            EXPECT_EQ(r.motherboard().manufacturer(), "Board Maker");
            EXPECT_EQ(r.motherboard().model(), "B-100");
            ASSERT_EQ(r.memory().module_size(), 1);
            // The table gives megabytes, the report bytes: 8192 * 2^20 = 8589934592.
            EXPECT_EQ(r.memory().module(0).size(), 8192ull << 20);
            EXPECT_EQ(r.memory().module(0).type(), "DDR4");
            EXPECT_EQ(r.memory().module(0).form_factor(), "DIMM");
            EXPECT_EQ(r.memory().module(0).speed(), 3200u);
            ASSERT_EQ(r.logical_drives().drive_size(), 1);
            EXPECT_EQ(r.logical_drives().drive(0).path(), "/");
            EXPECT_EQ(r.logical_drives().drive(0).file_system(), "ext4");
        } },
        { si::kDevices, { 11 }, [](const si::SystemInfo& r)
        {
            ASSERT_EQ(r.windows_devices().device_size(), 1);
            EXPECT_EQ(r.windows_devices().device(0).description(), "FX 100");
            EXPECT_EQ(r.windows_devices().device(0).friendly_name(), "Fixture Graphics FX 100");
            // The bus name and the name of the device's folder in sysfs, joined by one backslash.
            EXPECT_EQ(r.windows_devices().device(0).device_id(), "PCI\\0000:00:02.0");
            EXPECT_EQ(r.windows_devices().device(0).driver_vendor(), "Fixture Graphics");
        } },
        { si::kVideoAdapters, { 12 }, [](const si::SystemInfo& r)
        {
            ASSERT_EQ(r.video_adapters().adapter_size(), 1);
            EXPECT_EQ(r.video_adapters().adapter(0).description(), "FX 100");
            EXPECT_EQ(r.video_adapters().adapter(0).chip_type(), "VGA compatible controller");
            EXPECT_EQ(r.video_adapters().adapter(0).memory_size(), 16u << 20);
        } },
        { si::kMonitors, { 13 }, [](const si::SystemInfo& r)
        {
            ASSERT_EQ(r.monitors().monitor_size(), 1);
            EXPECT_EQ(r.monitors().monitor(0).system_name(), "HDMI-A-1");
            // The manufacturer's three letters followed by the product code as four hexadecimal
            // digits.
            EXPECT_EQ(r.monitors().monitor(0).monitor_id(), "DELA0B1");
        } },
        { si::kPrinters, {}, nullptr },
        { si::kPowerOptions, { 14 }, [](const si::SystemInfo& r)
        {
            EXPECT_EQ(r.power_options().power_source(), si::PowerOptions::POWER_SOURCE_AC_LINE);
            // Half full: no level bit, only the charging one.
            EXPECT_EQ(r.power_options().battery_status(), si::PowerOptions::BATTERY_STATUS_CHARGING);
            EXPECT_EQ(r.power_options().battery_life_percent(), 50u);
            ASSERT_EQ(r.power_options().battery_size(), 1);
            EXPECT_EQ(r.power_options().battery(0).depreciation(), 16u);
            EXPECT_EQ(r.power_options().battery(0).state(),
                      static_cast<uint32_t>(si::PowerOptions_Battery::STATE_CHARGING |
                                            si::PowerOptions_Battery::STATE_POWER_ONLINE));
        } },
        { si::kDrivers, { 15 }, [](const si::SystemInfo& r)
        {
            ASSERT_EQ(r.drivers().driver_size(), 1);
            EXPECT_EQ(r.drivers().driver(0).name(), "virtio_net");
            EXPECT_EQ(r.drivers().driver(0).status(), si::Drivers_Driver::STATUS_RUNNING);
            EXPECT_EQ(r.drivers().driver(0).startup_type(), si::Drivers_Driver::STARTUP_TYPE_DEMAND_START);
        } },
        { si::kServices, { 16 }, [](const si::SystemInfo& r)
        {
            ASSERT_EQ(r.services().service_size(), 1);
            EXPECT_EQ(r.services().service(0).name(), "fixture");
            EXPECT_EQ(r.services().service(0).display_name(), "fixture.service");
            EXPECT_EQ(r.services().service(0).description(), "Fixture daemon");
            EXPECT_EQ(r.services().service(0).status(), si::Services_Service::STATUS_STOPPED);
            EXPECT_EQ(r.services().service(0).binary_path(), "/usr/sbin/fixtured -f");
            EXPECT_EQ(r.services().service(0).start_name(), "root");
            EXPECT_EQ(r.services().service(0).startup_type(), si::Services_Service::STARTUP_TYPE_AUTO_START);
        } },
        { si::kEnvironmentVariables, { 17 }, [](const si::SystemInfo& r)
        {
            bool found = false;
            // The test process has other variables too, so this one is searched for. Its value
            // contains an equals sign, which must not be taken for the separator: the first one
            // alone splits name and value.
            for (const auto& variable : r.environment_variables().variable())
                found = found || (variable.name() == "ORVEL_FIXTURE_VARIABLE" && variable.value() == "a=b");
            EXPECT_TRUE(found);
        } },
        // No log type in the request: nothing to fill.
        { si::kEventLogs, {}, nullptr },
        { si::kNetworkAdapters, { 9 }, [](const si::SystemInfo& r)
        {
            ASSERT_EQ(r.network_adapters().adapter_size(), 1);
            const auto& adapter = r.network_adapters().adapter(0);
            EXPECT_EQ(adapter.connection_name(), "eth0");
            EXPECT_EQ(adapter.iface(), "Ethernet");
            EXPECT_EQ(adapter.mac(), "52-54-00-12-34-56");
            EXPECT_EQ(adapter.speed(), 1000000000u);
            ASSERT_EQ(adapter.gateway_size(), 1);
            EXPECT_EQ(adapter.gateway(0), "192.0.2.1");
        } },
        { si::kRoutes, { 19 }, [](const si::SystemInfo& r)
        {
            ASSERT_EQ(r.routes().route_size(), 1);
            EXPECT_EQ(r.routes().route(0).destonation(), "0.0.0.0");
            EXPECT_EQ(r.routes().route(0).mask(), "0.0.0.0");
            EXPECT_EQ(r.routes().route(0).gateway(), "192.0.2.1");
            EXPECT_EQ(r.routes().route(0).metric(), 100u);
        } },
        { si::kConnections, { 20 }, [](const si::SystemInfo& r)
        {
            ASSERT_EQ(r.connections().connection_size(), 2);
            const auto& tcp = r.connections().connection(0);
            EXPECT_EQ(tcp.protocol(), "TCP");
            EXPECT_EQ(tcp.process_name(), "fixtured");
            EXPECT_EQ(tcp.local_port(), 7050u);
            EXPECT_EQ(tcp.remote_address(), "0.0.0.0");
            EXPECT_EQ(tcp.state(), "LISTENING");
            const auto& udp = r.connections().connection(1);
            EXPECT_EQ(udp.protocol(), "UDP");
            EXPECT_EQ(udp.local_address(), "127.0.0.1");
            EXPECT_EQ(udp.local_port(), 53u);
            // UDP has no peer and no state to show: both stay empty, although the file has
            // 00000000:0000 and 07. The listening TCP socket above does show 0.0.0.0.
            EXPECT_EQ(udp.remote_address(), "");
            EXPECT_EQ(udp.state(), "");
        } },
        { si::kNetworkShares, { 10 }, [](const si::SystemInfo& r)
        {
            ASSERT_EQ(r.network_shares().share_size(), 1);
            EXPECT_EQ(r.network_shares().share(0).name(), "data");
            EXPECT_EQ(r.network_shares().share(0).type(), "Disk");
            EXPECT_EQ(r.network_shares().share(0).local_path(), "/srv/data");
            // The share's section sets no limit, which is reported as the largest 32-bit number.
            EXPECT_EQ(r.network_shares().share(0).max_uses(), 0xFFFFFFFFu);
        } },
        { si::kLicenses, { 21 }, [](const si::SystemInfo& r)
        {
            ASSERT_EQ(r.licenses().license_size(), 1);
            const si::Licenses_License& license = r.licenses().license(0);
            EXPECT_EQ(license.product_name(), "VMware Workstation");
            // Serial, version and type, in this order; the edition and the epoch in the file are
            // not reported.
            ASSERT_EQ(license.field_size(), 3);
            EXPECT_EQ(license.field(0).type(), si::Licenses_License_Field::TYPE_PRODUCT_KEY);
            EXPECT_EQ(license.field(0).value(), "AB1CD-EF2GH-IJ3KL-MN4OP-QR5ST");
            EXPECT_EQ(license.field(1).type(), si::Licenses_License_Field::TYPE_LICENSE_VERSION);
            EXPECT_EQ(license.field(1).value(), "17.0");
            EXPECT_EQ(license.field(2).type(), si::Licenses_License_Field::TYPE_LICENSE_TYPE);
            EXPECT_EQ(license.field(2).value(), "Site");
        } },
        { si::kApplications, { 22 }, [](const si::SystemInfo& r)
        {
            ASSERT_EQ(r.applications().application_size(), 1);
            EXPECT_EQ(r.applications().application(0).name(), "fixture-tools");
            EXPECT_EQ(r.applications().application(0).version(), "1.0-1");
            // The address in angle brackets is dropped from the maintainer entry.
            EXPECT_EQ(r.applications().application(0).publisher(), "Jane Doe");
        } },
        // No smbd process holds a file.
        { si::kOpenFiles, {}, nullptr },
    };

    // Set before the loop, because the environment category reads this process's own environment
    // and not the fixture folder.
    setenv("ORVEL_FIXTURE_VARIABLE", "a=b", 1);
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.category);
        const si::SystemInfo reply = report(test.category);
        EXPECT_EQ(presentFields(reply), test.fields);
        ASSERT_TRUE(reply.has_footer());
        EXPECT_EQ(reply.footer().category(), test.category);
        if (test.check)
            test.check(reply);

        // Every reply must survive the wire: one invalid string would make it unreadable.
        si::SystemInfo parsed;
        EXPECT_TRUE(base::parse(base::serialize(reply), &parsed));
    }
    unsetenv("ORVEL_FIXTURE_VARIABLE");
}

// Without a category the reply carries the same blocks, but there is no name for the footer to
// repeat.
TEST_F(SystemInfoTest, SummaryWithoutCategoryHasNoFooter)
{
    const si::SystemInfo empty = report("");
    EXPECT_EQ(presentFields(empty), (std::vector<int>{ 1, 2, 3, 4, 5, 6, 7 }));
    EXPECT_FALSE(empty.has_footer());

    const si::SystemInfo summary = report(si::kSummary);
    EXPECT_EQ(presentFields(summary), presentFields(empty));
    EXPECT_TRUE(summary.has_footer());
}

// Variants of one identifier in lower case, in braces and one digit short, and a plain word. None
// is matched, and the footer repeats each exactly as it was sent.
TEST_F(SystemInfoTest, UnknownCategoriesGiveOnlyTheFooter)
{
    for (const char* category : { "d9fe7ced-175c-4069-ab80-9b4f897eb376",
                                  "{D9FE7CED-175C-4069-AB80-9B4F897EB376}", "nonsense",
                                  "D9FE7CED-175C-4069-AB80-9B4F897EB37" })
    {
        SCOPED_TRACE(category);
        const si::SystemInfo reply = report(category);
        EXPECT_TRUE(presentFields(reply).empty());
        EXPECT_EQ(reply.footer().category(), category);
    }
}

TEST_F(SystemInfoTest, EmptyEnvironmentGivesOnlyTheFooter)
{
    char** saved = environ;
    char* nothing[] = { nullptr };
    // Swapped for an array with only the terminating null. The old pointer is put back before the
    // checks run, because |nothing| is a local array and other code may read the environment.
    environ = nothing;
    const si::SystemInfo reply = report(si::kEnvironmentVariables);
    environ = saved;

    EXPECT_TRUE(presentFields(reply).empty());
    EXPECT_EQ(reply.footer().category(), si::kEnvironmentVariables);
}

TEST_F(SystemInfoTest, SerializedRequest)
{
    si::SystemInfoRequest request;
    request.set_category(si::kRoutes);
    si::SystemInfo reply;
    ASSERT_TRUE(base::parse(createSystemInfo(base::serialize(request), dir_.path()), &reply));
    EXPECT_EQ(reply.routes().route_size(), 1);
    EXPECT_EQ(reply.footer().category(), si::kRoutes);

    // The top bit of each 0xFF announces a further byte, so the first field tag never ends and
    // parsing fails. The answer is an empty array and not a reply with a footer.
    EXPECT_TRUE(createSystemInfo(base::ByteArray{ 0xFF, 0xFF, 0xFF }, dir_.path()).empty());
}

// The calls leave the root at its default, so these values come from the machine that runs the
// test. The summary checks are lower bounds and non-empty texts, since exact values differ from
// host to host.
TEST(SystemInfoRealHostTest, ReportOfThisMachine)
{
    si::SystemInfoRequest request;
    si::SystemInfo summary;
    ASSERT_TRUE(base::parse(createSystemInfo(base::serialize(request)), &summary));
    EXPECT_FALSE(summary.computer().name().empty());
    EXPECT_GT(summary.computer().uptime(), 0u);
    EXPECT_FALSE(summary.operating_system().name().empty());
    EXPECT_FALSE(summary.operating_system().version().empty());
    EXPECT_GE(summary.processor().threads(), 1u);
    EXPECT_GE(summary.processor().cores(), 1u);
    ASSERT_GE(summary.logical_drives().drive_size(), 1);
    EXPECT_GT(summary.logical_drives().drive(0).total_size(), 0u);

    request.set_category(si::kNetworkAdapters);
    si::SystemInfo adapters;
    ASSERT_TRUE(base::parse(createSystemInfo(base::serialize(request)), &adapters));
    bool loopback = false;
    for (const auto& adapter : adapters.network_adapters().adapter())
    {
        // Another interface may come first, so the addresses of all adapters are searched for the
        // loopback one.
        for (const auto& address : adapter.address())
            loopback = loopback || (address.ip() == "127.0.0.1" && address.mask() == "255.0.0.0");
    }
    EXPECT_TRUE(loopback);

    // Every other category of this machine parses back too.
    for (const char* category : { si::kDevices, si::kVideoAdapters, si::kMonitors, si::kPrinters,
                                  si::kPowerOptions, si::kDrivers, si::kServices,
                                  si::kEnvironmentVariables, si::kRoutes, si::kConnections,
                                  si::kNetworkShares, si::kLicenses, si::kApplications, si::kOpenFiles })
    {
        SCOPED_TRACE(category);
        request.set_category(category);
        si::SystemInfo reply;
        ASSERT_TRUE(base::parse(createSystemInfo(base::serialize(request)), &reply));
        EXPECT_EQ(reply.footer().category(), category);
    }
}

} // namespace host
