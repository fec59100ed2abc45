/*
 * Runs the system-information pages against reports built by hand and compares what their trees
 * show. A fixture function fills the sections a page reads, kCases pairs it with a page factory
 * and the expected lines, and the parameterised tests take each pair through setSystemInfo. The
 * fixtures mix full entries with bare or odd ones, so the expected lines also tell which rows a
 * page leaves out and which it shows empty. Two plain tests at the end cover text sorting and a
 * machine without a battery. A change to a fixture has to be matched in the rows of kCases.
 */
#include "client/ui/sys_info_test_util.h"
#include "client/ui/sys_info_widget_applications.h"
#include "client/ui/sys_info_widget_connections.h"
#include "client/ui/sys_info_widget_devices.h"
#include "client/ui/sys_info_widget_drivers.h"
#include "client/ui/sys_info_widget_env_vars.h"
#include "client/ui/sys_info_widget_licenses.h"
#include "client/ui/sys_info_widget_monitors.h"
#include "client/ui/sys_info_widget_net_adapters.h"
#include "client/ui/sys_info_widget_net_shares.h"
#include "client/ui/sys_info_widget_open_files.h"
#include "client/ui/sys_info_widget_power_options.h"
#include "client/ui/sys_info_widget_printers.h"
#include "client/ui/sys_info_widget_routes.h"
#include "client/ui/sys_info_widget_services.h"
#include "client/ui/sys_info_widget_summary.h"
#include "client/ui/sys_info_widget_video_adapters.h"
#include "common/ui/icon_theme_test_util.h"
#include "common/ui/theme_icon.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace client {

namespace {

namespace si = proto::system_info;

// One page with its input and expected output. The name is also the key of the picture table and
// the suffix of the test name, so it has to be unique and made of letters, digits or underscores.
struct PageCase
{
    const char* name;
    std::function<SysInfoWidget*()> create;
    std::function<void(si::SystemInfo*)> fill;
    QStringList rows; // As test::treeLines gives them; sortable lists sorted by column 0 ascending.
};

// Fills the seven sections the summary reads, one of them empty; six groups are expected, which is
// also the number of pictures listed for this page.
void summary(si::SystemInfo* r)
{
    auto* computer = r->mutable_computer();
    computer->set_name("box");
    computer->set_workgroup("LAN");
    // 3600 + 120 + 5 seconds, shown as 1 hours 2 minutes 5 seconds.
    computer->set_uptime(3725);

    auto* os = r->mutable_operating_system();
    os->set_name("Fixture Linux");
    os->set_arch("AMD64");

    r->mutable_motherboard(); // Present but empty: no group.

    auto* processor = r->mutable_processor();
    processor->set_model("CPU X");
    processor->set_packages(1);
    processor->set_cores(4);
    processor->set_threads(8);

    r->mutable_bios()->set_vendor("Fix BIOS");
    r->mutable_bios()->set_date("01/02/2024");

    auto* dimm0 = r->mutable_memory()->add_module();
    dimm0->set_present(true);
    dimm0->set_location("DIMM 0");
    dimm0->set_size(8ULL << 30);
    dimm0->set_speed(3200);
    dimm0->set_type("DDR4");
    // Not marked present: its group holds just "Installed | No".
    auto* dimm1 = r->mutable_memory()->add_module();
    dimm1->set_location("DIMM 1");
    // Present but without size, speed or type: no group for DIMM 2 is expected.
    auto* blank = r->mutable_memory()->add_module();
    blank->set_present(true);
    blank->set_location("DIMM 2");

    auto* c = r->mutable_logical_drives()->add_drive();
    c->set_path("C:\\");
    c->set_file_system("NTFS");
    // Divided by 1024 three times, 500107862016 gives about 465.76, shown as 465.8 GB, and
    // 120259084288 gives exactly 112 GB.
    c->set_total_size(500107862016ULL);
    c->set_free_size(120259084288ULL);
    auto* mnt = r->mutable_logical_drives()->add_drive();
    mnt->set_path("/mnt");
    // With all 64 bits set and no file system, the row is the path alone, with no size after it.
    mnt->set_total_size(~0ULL);
}

// The friendly name wins over the description, which serves as the name when there is no friendly
// one. A device with neither is left out, so three devices give two rows, sorted by name.
void devices(si::SystemInfo* r)
{
    auto* a = r->mutable_windows_devices()->add_device();
    a->set_friendly_name("Friendly");
    a->set_description("ignored");
    a->set_driver_version("1.0");
    a->set_device_id("PCI\\VEN_1234");
    r->mutable_windows_devices()->add_device()->set_description("Desc Only");
    r->mutable_windows_devices()->add_device()->set_device_id("nameless");
}

// The size needs more than 32 bits and is shown in plain bytes, not scaled. The second adapter has
// no field set and gives no row.
void videoAdapters(si::SystemInfo* r)
{
    auto* gpu = r->mutable_video_adapters()->add_adapter();
    gpu->set_description("GPU");
    gpu->set_memory_size(4294967296ULL);
    gpu->set_driver_version("2.0");
    r->mutable_video_adapters()->add_adapter();
}

void monitors(si::SystemInfo* r)
{
    auto* m = r->mutable_monitors()->add_monitor();
    m->set_system_name("HDMI-1");
    m->set_monitor_name("Panel X");
    m->set_edid_version(1);
    m->set_week_of_manufacture(10);
    m->set_year_of_manufacture(2020);
    m->set_gamma(2.2);
    // Width and height also give the diagonal: 52 * 52 + 29 * 29 = 3545, whose root is about 59.5
    // cm, and divided by 2.54 that is 23.4 inches.
    m->set_max_horizontal_image_size(52);
    m->set_max_vertical_image_size(29);
    m->set_horizontal_resolution(1920);
    m->set_vertical_resolution(1080);
    m->set_min_horizontal_rate(30);
    m->set_max_horizontal_rate(83);
    m->set_min_vertical_rate(56);
    m->set_max_vertical_rate(76);
    m->set_pixel_clock(148.5);
    m->set_max_pixel_clock(170);
    m->set_input_signal_type(si::Monitors::Monitor::INPUT_SIGNAL_TYPE_DIGITAL);
    // The only feature set here; the features left unset are still listed, as "No".
    m->set_srgb_supported(true);
    auto* t1 = m->add_timing();
    t1->set_width(1920); t1->set_height(1080); t1->set_frequency(60);
    auto* t2 = m->add_timing();
    t2->set_width(1280); t2->set_height(720); t2->set_frequency(60);

    // The system name is what a group needs: this monitor gives no row, although it has a monitor
    // name.
    r->mutable_monitors()->add_monitor()->set_monitor_name("no system name");
    auto* bare = r->mutable_monitors()->add_monitor();
    bare->set_system_name("DP-1");
    bare->set_max_horizontal_image_size(52); // One side only: no size rows.
}

void printers(si::SystemInfo* r)
{
    auto* office = r->mutable_printers()->add_printer();
    office->set_name("Office");
    office->set_default_(true);
    // A share name without the shared flag is not shown; the flag without a name, as for the other
    // printer, gives just "Shared | Yes".
    office->set_share_name("not shared");
    office->set_port("USB1");
    auto* net = r->mutable_printers()->add_printer();
    net->set_name("Net");
    net->set_shared(true);
    net->set_jobs_count(3);
}

void powerOptions(si::SystemInfo* r)
{
    auto* p = r->mutable_power_options();
    p->set_power_source(si::PowerOptions::POWER_SOURCE_AC_LINE);
    p->set_battery_status(si::PowerOptions::BATTERY_STATUS_HIGH);
    p->set_battery_life_percent(87);
    p->set_full_battery_life_time(7200);
    // A battery with a state but no other field gets no group and no number, so BAT1 below is
    // Battery #1.
    p->add_battery()->set_state(16);
    auto* b = p->add_battery();
    b->set_device_name("BAT1");
    b->set_temperature("31 C");
    b->set_design_capacity(50000);
    b->set_depreciation(16);
    b->set_voltage(12000);
    // 5 has two bits set and is expected as two rows under State.
    b->set_state(5);
}

// An application without a single field keeps its row, unlike a device; its empty name sorts
// before "Zed".
void applications(si::SystemInfo* r)
{
    auto* app = r->mutable_applications()->add_application();
    app->set_name("Zed");
    app->set_version("1");
    app->set_install_location("/opt/zed");
    r->mutable_applications()->add_application();
}

void drivers(si::SystemInfo* r)
{
    auto* disk = r->mutable_drivers()->add_driver();
    disk->set_display_name("Disk");
    disk->set_name("disk");
    disk->set_status(si::Drivers::Driver::STATUS_RUNNING);
    disk->set_startup_type(si::Drivers::Driver::STARTUP_TYPE_AUTO_START);
    disk->set_binary_path("/x");
    auto* bad = r->mutable_drivers()->add_driver();
    bad->set_display_name("Bad");
    // A status given as a bare number and a startup type left unset both have to show as Unknown.
    bad->set_status(static_cast<si::Drivers::Driver::Status>(9));
}

void services(si::SystemInfo* r)
{
    auto* cron = r->mutable_services()->add_service();
    cron->set_display_name("Cron");
    cron->set_name("cron");
    cron->set_description("Daemon");
    cron->set_status(si::Services::Service::STATUS_STOPPED);
    cron->set_startup_type(si::Services::Service::STARTUP_TYPE_DEMAND_START);
    cron->set_start_name("root");
    cron->set_binary_path("/usr/sbin/cron");
    auto* odd = r->mutable_services()->add_service();
    odd->set_display_name("Odd");
    // Here the startup type is the bare number and the status is the unset one; both texts are
    // again Unknown.
    odd->set_startup_type(static_cast<si::Services::Service::StartupType>(6));
}

void envVars(si::SystemInfo* r)
{
    auto* path = r->mutable_environment_variables()->add_variable();
    path->set_name("PATH");
    path->set_value("/bin");
    // Added last but listed first, as the page sorts by name; the missing value leaves a line with
    // the name alone.
    r->mutable_environment_variables()->add_variable()->set_name("EMPTY");
}

// Fields keep their order and are not merged by type, so the two owners stay two rows around the
// unknown field.
void licenses(si::SystemInfo* r)
{
    using Field = si::Licenses::License::Field;
    auto* prod = r->mutable_licenses()->add_license();
    prod->set_product_name("Prod");
    auto addField = [](si::Licenses::License* license, Field::Type type, const char* value)
    {
        auto* field = license->add_field();
        field->set_type(type);
        field->set_value(value);
    };
    addField(prod, Field::TYPE_OWNER, "Ann");
    addField(prod, Field::TYPE_UNKNOWN, "x");
    addField(prod, Field::TYPE_OWNER, "Bob");
    auto* empty = r->mutable_licenses()->add_license();
    empty->set_product_name("Empty");
    // An empty value is skipped, and a license left without rows loses its group too.
    addField(empty, Field::TYPE_PRODUCT_KEY, "");
    // The reverse case: a license with a field but no product name keeps its group, under an empty
    // title.
    addField(r->mutable_licenses()->add_license(), Field::TYPE_PRODUCT_KEY, "K-1");
}

void netAdapters(si::SystemInfo* r)
{
    auto* eth = r->mutable_network_adapters()->add_adapter();
    eth->set_connection_name("eth0");
    eth->set_adapter_name("Intel");
    // Scaled by 1000, not 1024: 100000000 is shown as 100 Mbps.
    eth->set_speed(100000000);
    eth->set_mac("52:54:00:12:34:56");
    eth->set_dhcp_enabled(true);
    eth->add_dns("10.0.0.53");
    eth->add_gateway("10.0.0.1");
    // Two addresses, so that the numbering in "Address #1" and "Address #2" shows; each row joins
    // IP and mask with a slash.
    for (const char* ip : { "10.0.0.5", "10.0.0.6" })
    {
        auto* address = eth->add_address();
        address->set_ip(ip);
        address->set_mask("255.255.255.0");
    }
    // Set last but shown right below "DHCP Enabled": the page decides the row order, not the order
    // of these calls.
    eth->add_dhcp("10.0.0.1");
    // An adapter without data is not dropped: it gives an untitled group with "DHCP Enabled | No".
    r->mutable_network_adapters()->add_adapter();
}

void routes(si::SystemInfo* r)
{
    auto* net = r->mutable_routes()->add_route();
    net->set_destonation("10.0.0.0");
    net->set_mask("255.0.0.0");
    net->set_gateway("0.0.0.0");
    // 10 here and 9 below sort differently as text and as numbers, which the sorting test relies
    // on.
    net->set_metric(10);
    auto* def = r->mutable_routes()->add_route();
    def->set_destonation("0.0.0.0");
    def->set_mask("0.0.0.0");
    def->set_gateway("10.0.0.1");
    def->set_metric(9);
}

void connections(si::SystemInfo* r)
{
    auto* sshd = r->mutable_connections()->add_connection();
    sshd->set_process_name("sshd");
    sshd->set_protocol("TCP");
    sshd->set_local_address("0.0.0.0");
    // With no remote address both remote columns are blank. The other connection has a local
    // address without a port, and there the port shows as 0.
    sshd->set_local_port(22);
    sshd->set_state("LISTEN");
    auto* curl = r->mutable_connections()->add_connection();
    curl->set_process_name("curl");
    curl->set_protocol("TCP");
    curl->set_local_address("10.0.0.5");
    curl->set_remote_address("192.0.2.4");
    curl->set_remote_port(443);
    curl->set_state("ESTABLISHED");
}

void netShares(si::SystemInfo* r)
{
    auto* data = r->mutable_network_shares()->add_share();
    data->set_name("data");
    data->set_description("Data");
    data->set_local_path("/srv/data");
    data->set_current_uses(2);
    // The largest 32-bit value is shown as "Not limited"; the other share's 10 is shown as a
    // number.
    data->set_max_uses(0xFFFFFFFF);
    auto* ro = r->mutable_network_shares()->add_share();
    ro->set_name("ro");
    ro->set_max_uses(10);
}

void openFiles(si::SystemInfo* r)
{
    auto* b = r->mutable_open_files()->add_open_file();
    b->set_file_path("/srv/b");
    b->set_user_name("bob");
    b->set_lock_count(2);
    // The id appears in no column of the expected row.
    b->set_id(7);
    r->mutable_open_files()->add_open_file()->set_file_path("/srv/a");
}

// Hands out a factory instead of a page because kCases is built before main, when there is no
// application object for a widget yet. The page has no parent, so the caller owns it.
template <class Page>
std::function<SysInfoWidget*()> make()
{
    return []() { return new Page(nullptr); };
}

// The lines use the form of test::treeLines: two spaces per level, " | " between columns, trailing
// empty columns cut.
const PageCase kCases[] = {
    { "Summary", make<SysInfoWidgetSummary>(), summary, {
        "Computer", "  Name | box", "  Workgroup | LAN", "  Uptime | 1 hours 2 minutes 5 seconds",
        "Operating System", "  Name | Fixture Linux", "  Architecture | AMD64",
        "Processor", "  Model | CPU X", "  Packages | 1", "  Cores | 4", "  Threads | 8",
        "BIOS", "  Vendor | Fix BIOS", "  Date | 01/02/2024",
        "Memory", "  DIMM 0", "    Size | 8 GB", "    Speed | 3200 MHz", "    Type | DDR4",
        "  DIMM 1", "    Installed | No",
        "Logical Drives", "  C:\\ (NTFS) | 465.8 GB (112 GB free)", "  /mnt" } },
    { "Devices", make<SysInfoWidgetDevices>(), devices, {
        "Desc Only", "Friendly | 1.0 |  |  | PCI\\VEN_1234" } },
    { "VideoAdapters", make<SysInfoWidgetVideoAdapters>(), videoAdapters, {
        "GPU", "  Description | GPU", "  Memory Size | 4294967296 bytes", "  Driver Version | 2.0" } },
    { "Monitors", make<SysInfoWidgetMonitors>(), monitors, {
        "HDMI-1", "  Monitor Name | Panel X", "  EDID Version | 1.0",
        "  Date Of Manufacture | Week 10 / 2020", "  Gamma | 2.2", "  Image Size | 52x29 cm",
        "  Diagonal Size | 23.4\"", "  Resolution | 1920x1080",
        "  Horizontal Frequency | 30 - 83 kHz", "  Vertical Frequency | 56 - 76 Hz",
        "  Pixel Clock | 148.5 MHz", "  Maximum Pixel Clock | 170 MHz",
        "  Input Signal Type | Digital", "  Supported Features", "    Default GTF | No",
        "    Suspend | No", "    Standby | No", "    Active Off | No",
        "    Preferred Timing Mode | No", "    sRGB | Yes", "  Supported Video Modes",
        "    1920x1080 | 60 Hz", "    1280x720 | 60 Hz",
        "DP-1", "  Input Signal Type | Unknown", "  Supported Features", "    Default GTF | No",
        "    Suspend | No", "    Standby | No", "    Active Off | No",
        "    Preferred Timing Mode | No", "    sRGB | No" } },
    { "Printers", make<SysInfoWidgetPrinters>(), printers, {
        "Office", "  Default | Yes", "  Port | USB1", "  Shared | No", "  Jobs Count | 0",
        "Net", "  Default | No", "  Shared | Yes", "  Jobs Count | 3" } },
    { "PowerOptions", make<SysInfoWidgetPowerOptions>(), powerOptions, {
        "Power Source | AC Line", "Battery Status | High", "Battery Life Percent | 87%",
        "Full Battery Life Time | 7200 s", "Battery #1", "  Device Name | BAT1",
        "  Tempareture | 31 C", "  Design Capacity | 50000 mWh", "  Depreciation | 16%",
        "  Voltage | 12000 mV", "  State", "    Charging | Yes", "    Discharging | Yes" } },
    { "Applications", make<SysInfoWidgetApplications>(), applications, {
        "", "Zed | 1 |  |  | /opt/zed" } },
    { "Drivers", make<SysInfoWidgetDrivers>(), drivers, {
        "Bad |  |  | Unknown | Unknown", "Disk | disk |  | Running | Auto Start | /x" } },
    { "Services", make<SysInfoWidgetServices>(), services, {
        "Cron | cron | Daemon | Stopped | Demand Start | root | /usr/sbin/cron",
        "Odd |  |  | Unknown | Unknown" } },
    { "EnvVars", make<SysInfoWidgetEnvVars>(), envVars, { "EMPTY", "PATH | /bin" } },
    { "Licenses", make<SysInfoWidgetLicenses>(), licenses, {
        "Prod", "  Owner | Ann", "  Unknown Field | x", "  Owner | Bob", "", "  Product Key | K-1" } },
    { "NetAdapters", make<SysInfoWidgetNetAdapters>(), netAdapters, {
        "eth0", "  Adapter Name | Intel", "  Connection Speed | 100 Mbps",
        "  MAC Address | 52:54:00:12:34:56", "  DHCP Enabled | Yes", "  DHCP Server | 10.0.0.1",
        "  Address #1 | 10.0.0.5 / 255.255.255.0", "  Address #2 | 10.0.0.6 / 255.255.255.0",
        "  Gateway | 10.0.0.1", "  DNS | 10.0.0.53", "", "  DHCP Enabled | No" } },
    { "Routes", make<SysInfoWidgetRoutes>(), routes, {
        "0.0.0.0 | 0.0.0.0 | 10.0.0.1 | 9", "10.0.0.0 | 255.0.0.0 | 0.0.0.0 | 10" } },
    { "Connections", make<SysInfoWidgetConnections>(), connections, {
        "curl | TCP | 10.0.0.5 | 0 | 192.0.2.4 | 443 | ESTABLISHED",
        "sshd | TCP | 0.0.0.0 | 22 |  |  | LISTEN" } },
    { "NetShares", make<SysInfoWidgetNetShares>(), netShares, {
        "data", "  Description | Data", "  Local Path | /srv/data", "  Current Uses | 2",
        "  Maximum Uses | Not limited", "ro", "  Current Uses | 0", "  Maximum Uses | 10" } },
    { "OpenFiles", make<SysInfoWidgetOpenFiles>(), openFiles, { "/srv/a |  | 0", "/srv/b | bob | 2" } },
};

// The 16 cases each go through the three TEST_P bodies below.
class SysInfoPageTest : public testing::TestWithParam<PageCase>
{
};

} // namespace

TEST_P(SysInfoPageTest, RowsOfAFixtureReport)
{
    const PageCase& c = GetParam();
    std::unique_ptr<SysInfoWidget> page(c.create());

    si::SystemInfo report;
    // Marks the report as an answer for this page; the other two parameterised tests leave the
    // footer unset and still expect rows.
    report.mutable_footer()->set_category(page->category());
    c.fill(&report);
    page->setSystemInfo(report);

    QTreeWidget* tree = page->treeWidget();
    // Sortable lists open in ascending order of their first column.
    if (tree->isSortingEnabled())
    {
        EXPECT_EQ(tree->header()->sortIndicatorSection(), 0);
        EXPECT_EQ(tree->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    }
    EXPECT_EQ(test::treeLines(tree), c.rows);
    EXPECT_TRUE(tree->isEnabled());

    // Every group row is open; the rows inside stay closed.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
    {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item->childCount() > 0)
        {
            EXPECT_TRUE(item->isExpanded()) << i;
        }
        for (int j = 0; j < item->childCount(); ++j)
            EXPECT_FALSE(item->child(j)->isExpanded());
    }
}

TEST_P(SysInfoPageTest, AReplyWithoutTheSectionEmptiesThePageUntilOneCarriesItAgain)
{
    const PageCase& c = GetParam();
    std::unique_ptr<SysInfoWidget> page(c.create());
    QTreeWidget* tree = page->treeWidget();

    si::SystemInfo full;
    c.fill(&full);
    page->setSystemInfo(full);
    // Without rows at this point the empty tree below would prove nothing, so the test stops here.
    ASSERT_GT(tree->topLevelItemCount(), 0);

    page->setSystemInfo(si::SystemInfo());
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    // The summary reads seven sections one by one and never locks its tree.
    EXPECT_EQ(tree->isEnabled(), std::string(c.name) == "Summary");

    // The same report again has to bring back the rows and unlock the tree, so the lock is not
    // final.
    page->setSystemInfo(full);
    EXPECT_EQ(tree->topLevelItemCount() > 0, true);
    EXPECT_TRUE(tree->isEnabled());
}

TEST_P(SysInfoPageTest, RowsShowTheProgramsOwnPicturesWithoutAnIconTheme)
{
    // The picture of each top-level row in order; a page with one lists it once.
    const std::map<std::string, std::vector<const char*>> images = {
        { "Summary", { "computer", "operating-system", "processor", "bios", "memory", "drive" } },
        { "Devices", { "graphic-card" } }, { "VideoAdapters", { "graphic-card" } },
        { "Monitors", { "monitor" } }, { "Printers", { "printer" } },
        { "PowerOptions", { "power-supply" } }, { "Applications", { "applications" } },
        { "Drivers", { "graphic-card" } }, { "Services", { "gear" } },
        { "EnvVars", { "block" } }, { "Licenses", { "license-key" } },
        { "NetAdapters", { "graphic-card" } }, { "Routes", { "servers-network" } },
        { "Connections", { "servers-network" } }, { "NetShares", { "folder-share" } },
        { "OpenFiles", { "folder-share" } },
    };
    const PageCase& c = GetParam();
    // at() throws for a name missing from the table, so a new page in kCases needs an entry here
    // too.
    const std::vector<const char*>& expected = images.at(c.name);

    // Declared before the page, so it is in force while the page is made and filled, and outlives
    // it.
    common::ScopedIconTheme no_theme;
    std::unique_ptr<SysInfoWidget> page(c.create());
    si::SystemInfo report;
    c.fill(&report);
    page->setSystemInfo(report);

    QTreeWidget* tree = page->treeWidget();
    // With several pictures the rows are matched one to one, so the counts have to agree; a single
    // picture stands for any number of rows.
    if (expected.size() > 1)
    {
        ASSERT_EQ(static_cast<size_t>(tree->topLevelItemCount()), expected.size());
    }
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
    {
        // Row i takes picture i, and the index stops at the last entry: with one picture, row 2
        // uses min(2, 0) = 0.
        const char* image = expected[std::min<size_t>(i, expected.size() - 1)];
        const QString own =
            common::ownImage(QStringLiteral(":/img/%1.png").arg(QLatin1String(image)));
        // The .png path is expected to be answered with a .svg one; any other answer ends the test
        // before the pictures are compared.
        ASSERT_TRUE(own.endsWith(QLatin1String(".svg"))) << own.toStdString();
        EXPECT_TRUE(common::drawsAlike(tree->topLevelItem(i)->icon(0), QIcon(own)))
            << i << " " << own.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, SysInfoPageTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PageCase>& info) { return info.param.name; });

TEST(SysInfoPagesTest, ListsSortTheirNumbersAsText)
{
    // Ports, metrics and lock counts are texts in the list: "10" comes before "9".
    SysInfoWidgetRoutes page(nullptr);
    si::SystemInfo report;
    routes(&report);
    page.setSystemInfo(report);
    // By destination the default route is first, and by number its metric 9 would keep it there.
    // By text "10" precedes "9", so the order has to flip.
    page.treeWidget()->sortByColumn(3, Qt::AscendingOrder);
    EXPECT_EQ(test::treeLines(page.treeWidget()),
              (QStringList{ "10.0.0.0 | 255.0.0.0 | 0.0.0.0 | 10", "0.0.0.0 | 0.0.0.0 | 10.0.0.1 | 9" }));
}

// Without a battery the charge of 100 percent gets no row. The power source was not set and still
// has its row, as Unknown.
TEST(SysInfoPagesTest, PowerOptionsWithoutBattery)
{
    SysInfoWidgetPowerOptions page(nullptr);
    si::SystemInfo report;
    report.mutable_power_options()->set_battery_status(si::PowerOptions::BATTERY_STATUS_NO_BATTERY);
    report.mutable_power_options()->set_battery_life_percent(100);
    page.setSystemInfo(report);
    EXPECT_EQ(test::treeLines(page.treeWidget()),
              (QStringList{ "Power Source | Unknown", "Battery Status | No Battery" }));
}

} // namespace client
