/*
 * Checks the filler functions that turn EDID blocks, SMBIOS tables and sysfs files into the system
 * information message. The monitor tests either patch bytes of a prepared EDID block and decode it
 * directly, or lay out a fake sysfs tree in a temporary directory. The power, memory, BIOS and
 * motherboard tests work on such a tree alone and pass its path as the root, so nothing is read
 * from the machine running the tests. A tree must be complete before the filler is called, and the
 * reply is then compared with values worked out by hand. Several cases also check that missing
 * input leaves a block out of the reply instead of adding an empty one.
 */
#include "host/system_info/system_info_fillers.h"

#include "base/edid.h"
#include "base/files/scoped_temp_dir.h"
#include "host/system_info/system_info_test_util.h"
#include "proto/system_info.pb.h"

#include <gtest/gtest.h>

namespace host {

namespace {

namespace si = proto::system_info;

// Runs one raw block through the parser and the monitor filler. The parser's failure is reported
// by a non-fatal check, because a function that returns a value cannot use the ASSERT macros. The
// null test is therefore still needed, and a rejected block yields an empty message whose later
// comparisons fail without a crash.
si::Monitors_Monitor decode(const std::vector<uint8_t>& block)
{
    std::unique_ptr<base::Edid> edid = base::Edid::create(block);
    EXPECT_NE(edid, nullptr);
    si::Monitors_Monitor monitor;
    if (edid)
        fillMonitorFromEdid(*edid, "Generic Monitor", &monitor);
    return monitor;
}

// Writes one display descriptor into the block at offset: three zero bytes, the tag, then 13 text
// bytes from offset + 5. The byte at offset + 4 keeps what it had. The caller must leave 18 bytes
// of room, as there is no bounds check.
void setDescriptor(std::vector<uint8_t>& e, size_t offset, uint8_t tag, std::string_view text)
{
    e[offset] = e[offset + 1] = e[offset + 2] = 0;
    e[offset + 3] = tag;
    // Text shorter than 13 characters is closed with 0x0A and padded with spaces, so "ABC123"
    // becomes six letters, one 0x0A and six spaces. Text of exactly 13 characters gets no end
    // mark, and anything longer is cut.
    for (size_t i = 0; i < 13; ++i)
        e[offset + 5 + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : (i == text.size() ? 0x0A : 0x20);
}

} // namespace

// One block with its main fields filled, so that a wrong offset or scale shows up as a wrong value
// in the field concerned.
TEST(MonitorTest, DecodesTheBaseBlock)
{
    const si::Monitors_Monitor monitor = decode(test::edidBlock([](std::vector<uint8_t>& e)
    {
        // 53 is the highest week that is accepted; the edge cases below show 54 turning into 0.
        e[16] = 53;        // Week.
        // The year is stored as an offset from 1990, so 30 gives 2020.
        e[17] = 30;        // 2020.
        e[18] = 1;
        e[19] = 4;
        // The top bit of this byte selects digital input. The edge cases leave the byte alone and
        // get analog.
        e[20] = 0xA5;      // Digital.
        e[21] = 60;
        e[22] = 34;
        // Gamma is stored as value * 100 - 100, so 120 reads back as (120 + 100) / 100 = 2.2.
        e[23] = 120;       // Gamma 2.2.
        // 0xEE is 1110 1110 in binary. Bits 7, 6 and 5 are standby, suspend and active off, bit 2
        // is sRGB, bit 1 is preferred timing, and the clear bit 0 means no default GTF.
        e[24] = 0xEE;      // Standby, suspend, active off, preferred timing, sRGB; no GTF.
        // Detailed timing: 148.50 MHz, 1920 x 1080.
        e[54] = 0x02; e[55] = 0x3A; e[56] = 0x80; e[58] = 0x71; e[59] = 0x38; e[61] = 0x40;
        // The empty text is there for the header and the tag. It also fills the 13 payload bytes
        // with 0x0A and spaces, so the limits must be written after this call or they would be
        // overwritten.
        setDescriptor(e, 72, base::Edid::kRangeLimitsTag, "");
        // Minimum and maximum vertical rate, minimum and maximum horizontal rate, then the pixel
        // clock in steps of 10 MHz: 17 gives 170.
        e[72 + 5] = 56; e[72 + 6] = 76; e[72 + 7] = 30; e[72 + 8] = 83; e[72 + 9] = 17;
        setDescriptor(e, 90, base::Edid::kMonitorNameTag, "DELL U2720Q");
        setDescriptor(e, 108, base::Edid::kSerialNumberTag, "ABC123");
    }));

    EXPECT_EQ(monitor.system_name(), "Generic Monitor");
    EXPECT_EQ(monitor.monitor_name(), "DELL U2720Q");
    // The lambda does not touch the manufacturer and product bytes, so this name and the
    // identifier below come from the block that edidBlock prepares. The name is looked up from the
    // three-letter code, while the identifier joins that code to the product number in
    // hexadecimal.
    EXPECT_EQ(monitor.manufacturer_name(), "Dell");
    EXPECT_EQ(monitor.monitor_id(), "DELA0B1");
    EXPECT_EQ(monitor.serial_number(), "ABC123");
    EXPECT_EQ(monitor.edid_version(), 1);
    EXPECT_EQ(monitor.edid_revision(), 4);
    EXPECT_EQ(monitor.week_of_manufacture(), 53);
    EXPECT_EQ(monitor.year_of_manufacture(), 2020);
    EXPECT_EQ(monitor.max_horizontal_image_size(), 60);
    EXPECT_EQ(monitor.max_vertical_image_size(), 34);
    // The low eight bits and the high four bits are stored apart: 0x80 with the upper half of 0x71
    // gives 0x780 = 1920, and 0x38 with the upper half of 0x40 gives 0x438 = 1080.
    EXPECT_EQ(monitor.horizontal_resolution(), 1920);
    EXPECT_EQ(monitor.vertical_resolution(), 1080);
    EXPECT_DOUBLE_EQ(monitor.gamma(), 2.2);
    // The first two bytes are little-endian in units of 10 kHz: 0x3A02 = 14850, which is 148.5
    // MHz.
    EXPECT_DOUBLE_EQ(monitor.pixel_clock(), 148.5);
    EXPECT_EQ(monitor.min_vertical_rate(), 56);
    EXPECT_EQ(monitor.max_vertical_rate(), 76);
    EXPECT_EQ(monitor.min_horizontal_rate(), 30);
    EXPECT_EQ(monitor.max_horizontal_rate(), 83);
    EXPECT_EQ(monitor.max_pixel_clock(), 170);
    EXPECT_EQ(monitor.input_signal_type(), si::Monitors_Monitor::INPUT_SIGNAL_TYPE_DIGITAL);
    EXPECT_FALSE(monitor.default_gtf_supported());
    EXPECT_TRUE(monitor.suspend_supported());
    EXPECT_TRUE(monitor.standby_supported());
    EXPECT_TRUE(monitor.active_off_supported());
    EXPECT_TRUE(monitor.preferred_timing_mode_supported());
    EXPECT_TRUE(monitor.srgb_supported());
    // The detailed timing supplies the resolution and is not repeated as a supported mode. The
    // mode bytes 35 to 53 were left as prepared, so the list must be empty.
    EXPECT_EQ(monitor.timing_size(), 0);
}

// Covers values at or beyond the limits of a field, optional parts that are absent, and text that
// is full length or not valid UTF-8.
TEST(MonitorTest, FieldEdgeCases)
{
    // Weeks 0, 54 and 255 all come back as 0, as only 1 to 53 are weeks of a year. A gamma byte of
    // 255 means that no value is given and yields 0.0 instead of 3.55, while 0 is a real value and
    // yields 1.0.
    struct { uint8_t week; uint8_t gamma; int expected_week; double expected_gamma; } const cases[] = {
        { 0, 255, 0, 0.0 }, { 255, 100, 0, 2.0 }, { 1, 0, 1, 1.0 }, { 54, 120, 0, 2.2 },
    };
    for (const auto& test : cases)
    {
        const si::Monitors_Monitor monitor = decode(test::edidBlock([&](std::vector<uint8_t>& e)
        {
            e[16] = test.week;
            e[23] = test.gamma;
        }));
        EXPECT_EQ(monitor.week_of_manufacture(), test.expected_week);
        EXPECT_DOUBLE_EQ(monitor.gamma(), test.expected_gamma);
        EXPECT_EQ(monitor.input_signal_type(), si::Monitors_Monitor::INPUT_SIGNAL_TYPE_ANALOG);
        // No detailed timing was written, so the resolution and the pixel clock stay at zero. The
        // same goes for the maximum pixel clock without a range descriptor.
        EXPECT_EQ(monitor.horizontal_resolution(), 0);
        EXPECT_EQ(monitor.pixel_clock(), 0.0);
        EXPECT_EQ(monitor.max_pixel_clock(), 0);
    }

    // Thirteen name characters without an end mark; a code outside the table.
    const si::Monitors_Monitor monitor = decode(test::edidBlock([](std::vector<uint8_t>& e)
    {
        // Each letter takes five bits counted from A = 1, so X, Y and Z are 24, 25 and 26. The sum
        // is 0x633A and is stored high byte first, unlike the product number after it, where 0x34,
        // 0x12 reads as 0x1234.
        const uint16_t code = (24 << 10) | (25 << 5) | 26; // XYZ
        e[8] = static_cast<uint8_t>(code >> 8);
        e[9] = static_cast<uint8_t>(code & 0xFF);
        e[10] = 0x34; e[11] = 0x12;
        setDescriptor(e, 54, base::Edid::kMonitorNameTag, "ABCDEFGHIJKLM");
        // A second name descriptor must not replace the first one.
        setDescriptor(e, 72, base::Edid::kMonitorNameTag, "second");
        // The tag alone would mark a serial number. With byte 2 set the entry must be ignored, and
        // the empty serial number below proves that it was.
        e[90 + 3] = 0xFF; // Not a display descriptor: byte 2 is not zero.
        e[90 + 2] = 1;
        e[90 + 0] = 0; e[90 + 1] = 0;
    }));
    EXPECT_EQ(monitor.monitor_name(), "ABCDEFGHIJKLM");
    // The code is not in the table of known manufacturers, so the name is empty while the
    // identifier is still built from the raw letters.
    EXPECT_EQ(monitor.manufacturer_name(), "");
    EXPECT_EQ(monitor.monitor_id(), "XYZ1234");
    EXPECT_EQ(monitor.serial_number(), "");

    // Name bytes that are no UTF-8 still give a valid string.
    const si::Monitors_Monitor odd = decode(test::edidBlock([](std::vector<uint8_t>& e)
    {
        setDescriptor(e, 54, base::Edid::kMonitorNameTag, "Bad\xFF\xFEname");
    }));
    // Each of the two bad bytes becomes its own replacement character, U+FFFD, and the letters on
    // both sides survive.
    EXPECT_EQ(odd.monitor_name(), "Bad\xEF\xBF\xBD\xEF\xBF\xBDname");
}

// Checks the list built from the bitmap of established timings in bytes 35 to 37 and from the
// two-byte standard timings that start at byte 38.
TEST(MonitorTest, SupportedModes)
{
    struct Case
    {
        // The revision decides how aspect code 0 is read, which is why two cases hold the same
        // bytes and expect different heights.
        uint8_t revision;
        std::vector<uint8_t> bytes; // Bytes 35 to 53.
        // Width, height and frequency in the order in which they must be reported; the vectors are
        // compared element by element.
        std::vector<std::tuple<int, int, int>> modes;
    };
    // In the bitmap the lowest bit is listed first, so 0x21 gives 800 x 600 before 640 x 480. A
    // standard timing gives width (0x81 + 31) * 8 = 1280, and 0xC0 selects 16:9 at 60 Hz. 0xD1
    // with code 0 is 1920 wide: 16:10 at revision 4, square at revision 2. The pairs 01 01 and 00
    // 40 are skipped as unused. 0x4F means 4:3 and 60 + 15 = 75 Hz. For 0x61 the 5:4 height is
    // 819.2, cut to 819.
    const Case cases[] =
    {
        { 3, { 0x21, 0x08, 0x80 }, { { 800, 600, 60 }, { 640, 480, 60 }, { 1024, 768, 60 }, { 1152, 870, 75 } } },
        { 3, { 0, 0, 0, 0x81, 0xC0 }, { { 1280, 720, 60 } } },
        { 4, { 0, 0, 0, 0xD1, 0x00 }, { { 1920, 1200, 60 } } },
        { 2, { 0, 0, 0, 0xD1, 0x00 }, { { 1920, 1920, 60 } } },
        { 3, { 0, 0, 0, 0x01, 0x01, 0x00, 0x40, 0x81, 0x4F }, { { 1280, 960, 75 } } },
        { 3, { 0, 0, 0, 0x61, 0x80 }, { { 1024, 819, 60 } } },
    };
    for (const Case& test : cases)
    {
        const si::Monitors_Monitor monitor = decode(test::edidBlock([&](std::vector<uint8_t>& e)
        {
            e[19] = test.revision;
            for (size_t i = 0; i < test.bytes.size(); ++i)
                e[35 + i] = test.bytes[i];
            // Fills what the case leaves open with the value for "nothing here": zero in the
            // bitmap, 0x01 in the standard timings. Without this, modes from the prepared block
            // could mix with those under test.
            for (size_t i = 35 + test.bytes.size(); i < 54; i += 1)
                e[i] = (i >= 38) ? 0x01 : 0x00;
        }));
        // Flattens the reply into tuples so that one comparison covers the values, the number of
        // modes and their order.
        std::vector<std::tuple<int, int, int>> modes;
        for (const auto& timing : monitor.timing())
            modes.emplace_back(timing.width(), timing.height(), timing.frequency());
        EXPECT_EQ(modes, test.modes);
    }
}

// Four entries are placed in the tree and only one may become a monitor. A connector with a bad
// checksum, one with an empty EDID file and the card folder without any EDID must each be passed
// over.
TEST(MonitorTest, FillsFromTheConnectorsWithAValidEdid)
{
    base::ScopedTempDir dir;
    test::writeBytes(dir.path(), "sys/class/drm/card0-DP-1/edid", test::edidBlock());
    test::writeFile(dir.path(), "sys/class/drm/card0-DP-1/status", "connected\n");
    std::vector<uint8_t> broken = test::edidBlock();
    // Byte 127 is the checksum that makes the 128 bytes add up to zero modulo 256, so adding one,
    // even where it wraps, makes the block invalid.
    broken[127] = static_cast<uint8_t>(broken[127] + 1);
    test::writeBytes(dir.path(), "sys/class/drm/card0-DP-2/edid", broken);
    test::writeFile(dir.path(), "sys/class/drm/card0-HDMI-A-1/edid", "");
    test::writeFile(dir.path(), "sys/class/drm/card0/dev", "226:0\n");

    si::SystemInfo reply;
    fillMonitors(&reply, dir.path());
    ASSERT_EQ(reply.monitors().monitor_size(), 1);
    // The prepared block is not asked for a name here: the system name is the folder name with the
    // "card0-" prefix removed.
    EXPECT_EQ(reply.monitors().monitor(0).system_name(), "DP-1");

    base::ScopedTempDir empty;
    si::SystemInfo none;
    fillMonitors(&none, empty.path());
    // With no connector at all the monitors block must not be created, not even as an empty one.
    EXPECT_FALSE(none.has_monitors());
}

// Builds a power supply folder for each case and checks both the summary and the per-battery
// values. The cases hold no battery or a single one.
TEST(PowerOptionsTest, Cases)
{
    // Energies are in watt-hours here. They are written to the files in microwatt-hours, times
    // 1000000, and expected back in milliwatt-hours, times 1000.
    struct Battery
    {
        const char* status;
        int64_t now;
        int64_t full;
        int64_t design;
        const char* technology;
    };
    struct Case
    {
        const char* name;
        bool mains;
        bool mains_online;
        std::vector<Battery> batteries;
        si::PowerOptions::PowerSource source;
        si::PowerOptions::BatteryStatus status;
        uint32_t percent;
    };
    // The percentage is now / full, for example 45 / 50 = 90. A charging battery reports the
    // status UNKNOWN even at 90 percent, while a full one on mains reports HIGH. With no supplies
    // at all the source is still the AC line.
    const Case cases[] =
    {
        { "desktop", false, false, {}, si::PowerOptions::POWER_SOURCE_AC_LINE,
          si::PowerOptions::BATTERY_STATUS_NO_BATTERY, 0 },
        { "high and charging", true, true, { { "Charging", 45, 50, 50, "Li-ion" } },
          si::PowerOptions::POWER_SOURCE_AC_LINE, si::PowerOptions::BATTERY_STATUS_UNKNOWN, 90 },
        { "high on battery", true, false, { { "Discharging", 40, 50, 50, "Li-poly" } },
          si::PowerOptions::POWER_SOURCE_DC_BATTERY, si::PowerOptions::BATTERY_STATUS_HIGH, 80 },
        { "low", true, false, { { "Discharging", 10, 50, 50, "NiMH" } },
          si::PowerOptions::POWER_SOURCE_DC_BATTERY, si::PowerOptions::BATTERY_STATUS_LOW, 20 },
        { "critical", true, false, { { "Discharging", 1, 50, 50, "" } },
          si::PowerOptions::POWER_SOURCE_DC_BATTERY, si::PowerOptions::BATTERY_STATUS_CRITICAL, 2 },
        { "worn", true, true, { { "Full", 60, 60, 50, "Li-ion" } },
          si::PowerOptions::POWER_SOURCE_AC_LINE, si::PowerOptions::BATTERY_STATUS_HIGH, 100 },
    };

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        base::ScopedTempDir dir;
        if (test.mains)
        {
            test::writeFile(dir.path(), "sys/class/power_supply/AC/type", "Mains\n");
            test::writeFile(dir.path(), "sys/class/power_supply/AC/online", test.mains_online ? "1\n" : "0\n");
        }
        for (size_t i = 0; i < test.batteries.size(); ++i)
        {
            const Battery& b = test.batteries[i];
            const std::string folder = "sys/class/power_supply/BAT" + std::to_string(i) + "/";
            test::writeFile(dir.path(), folder + "type", "Battery\n");
            test::writeFile(dir.path(), folder + "status", std::string(b.status) + "\n");
            test::writeFile(dir.path(), folder + "energy_now", std::to_string(b.now * 1000000) + "\n");
            test::writeFile(dir.path(), folder + "energy_full", std::to_string(b.full * 1000000) + "\n");
            test::writeFile(dir.path(), folder + "energy_full_design", std::to_string(b.design * 1000000) + "\n");
            // A constant drain of 10 W in microwatts; the remaining times below are worked out
            // from it.
            test::writeFile(dir.path(), folder + "power_now", "10000000\n");
            test::writeFile(dir.path(), folder + "technology", std::string(b.technology) + "\n");
            test::writeFile(dir.path(), folder + "voltage_now", "12100000\n");
            test::writeFile(dir.path(), folder + "temp", "305\n");
            test::writeFile(dir.path(), folder + "model_name", "Fixture Cell\n");
            // The kernel's own level is written in the critical case alone, where the battery is
            // also down to 2 percent.
            if (test.status == si::PowerOptions::BATTERY_STATUS_CRITICAL)
                test::writeFile(dir.path(), folder + "capacity_level", "Critical\n");
        }
        // A mouse battery is no system battery.
        test::writeFile(dir.path(), "sys/class/power_supply/hidpp_battery_0/type", "Battery\n");
        // This peripheral is present in all cases, so the battery count below fails if it is ever
        // included, and the desktop case must still say that there is no battery.
        test::writeFile(dir.path(), "sys/class/power_supply/hidpp_battery_0/scope", "Device\n");

        si::SystemInfo reply;
        fillPowerOptions(&reply, dir.path());
        ASSERT_TRUE(reply.has_power_options());
        const si::PowerOptions& power = reply.power_options();
        EXPECT_EQ(power.power_source(), test.source);
        EXPECT_EQ(power.battery_status(), test.status);
        EXPECT_EQ(power.battery_life_percent(), test.percent);
        // Fatal on purpose: battery(0) below would be out of range if the count were wrong.
        ASSERT_EQ(power.battery_size(), static_cast<int>(test.batteries.size()));

        if (test.batteries.empty())
        {
            EXPECT_EQ(power.full_battery_life_time(), 0u);
            EXPECT_EQ(power.remaining_battery_life_time(), 0u);
            continue;
        }

        const Battery& b = test.batteries[0];
        const si::PowerOptions_Battery& battery = power.battery(0);
        EXPECT_EQ(battery.device_name(), "Fixture Cell");
        EXPECT_EQ(battery.unique_id(), "BAT0");
        // The file gives tenths of a degree, so 305 becomes 30.5. The literal is split because the
        // C would otherwise be read as one more digit of the hexadecimal escape.
        EXPECT_EQ(battery.temperature(), "30.5 \xC2\xB0" "C");
        EXPECT_EQ(battery.design_capacity(), static_cast<uint32_t>(b.design * 1000));
        EXPECT_EQ(battery.full_charged_capacity(), static_cast<uint32_t>(b.full * 1000));
        EXPECT_EQ(battery.current_capacity(), static_cast<uint32_t>(b.now * 1000));
        EXPECT_EQ(battery.voltage(), 12100u);
        // The wear is the share of the design capacity that has been lost. With 60 of 50 it comes
        // to 100 - 120 = -20, and the filler must give 0, not a huge unsigned number.
        const int64_t depreciation = 100 - b.full * 100 / b.design;
        EXPECT_EQ(battery.depreciation(), static_cast<uint32_t>(depreciation > 0 ? depreciation : 0));
        const std::string technology = b.technology;
        // The two kernel names that the cases expect to be translated; "Li-poly" and an empty
        // technology both give an empty type.
        EXPECT_EQ(battery.type(), technology == "Li-ion" ? "Lithium Ion" :
                                  technology == "NiMH" ? "Nickel Metal Hydride" : "");

        if (std::string(b.status) == "Discharging")
        {
            // 10 W drain.
            EXPECT_EQ(power.remaining_battery_life_time(), static_cast<uint64_t>(b.now * 360));
            EXPECT_EQ(power.full_battery_life_time(), static_cast<uint64_t>(b.full * 360));
            // The state is a set of flags, so a critical battery carries both bits.
            uint32_t state = si::PowerOptions_Battery::STATE_DISCHARGING;
            if (test.status == si::PowerOptions::BATTERY_STATUS_CRITICAL)
                state |= si::PowerOptions_Battery::STATE_CRITICAL;
            EXPECT_EQ(battery.state(), state);
        }
        else
        {
            // Without a discharge there is no time to run out, even though a power reading is
            // present.
            EXPECT_EQ(power.remaining_battery_life_time(), 0u);
        }
    }
}

// Feeds hand-made memory device structures through the DMI file, varying the sizes, the lengths
// and the strings.
TEST(SmbiosFillersTest, MemoryModules)
{
    using test::smbiosStructure;
    // Offsets 4..: total width, data width (4-7), size (12), form factor (14), set (15), locator
    // (16), bank (17), type (18), detail (19), speed (21), manufacturer (23), serial (24), asset
    // (25), part number (26), rank (27), extended size (28).
    auto module = [](uint16_t size, uint8_t form, uint8_t type, uint16_t speed, uint32_t extended,
                     size_t length)
    {
        // The structure's four header bytes are not part of this buffer, so table offsets are
        // reduced by 4. The length must be at least 19 to hold the fields that are written without
        // a check.
        std::vector<uint8_t> f(length - 4, 0);
        auto put16 = [&](size_t offset, uint16_t v) { f[offset - 4] = v & 0xFF; f[offset - 3] = v >> 8; };
        put16(12, size);
        f[14 - 4] = form;
        // String references count from 1: the locator is the first string, the manufacturer the
        // second and the part number the third.
        f[16 - 4] = 1;
        f[18 - 4] = type;
        // A field is written only when the structure is long enough to hold it, which lets the
        // short cases leave out the later ones.
        if (length >= 23)
            put16(21, speed);
        if (length >= 27)
        {
            f[23 - 4] = 2;
            f[26 - 4] = 3;
        }
        if (length >= 32)
        {
            put16(28, static_cast<uint16_t>(extended));
            put16(30, static_cast<uint16_t>(extended >> 16));
        }
        return f;
    };

    base::ScopedTempDir dir;
    // 0x8200 has the top bit set, so it counts kilobytes: 0x200 = 512 KB. 0x4000 is 16384 MB.
    // 0x7FFF points to the extended size, here 65536 MB, but at length 28 there is none and it
    // stays 32767 MB. Length 20 is too short to be listed, and whatever follows the type 127 end
    // mark is ignored.
    const std::vector<uint8_t> dump = test::smbiosDump({
        smbiosStructure(17, module(0x8200, 9, 26, 2400, 0, 34), { "A0", "Maker", "PN-1" }),
        smbiosStructure(17, module(0x4000, 13, 24, 1600, 0, 34), { "A1", "0000", "[Empty]" }),
        smbiosStructure(17, module(0x7FFF, 9, 31, 3200, 65536, 34), { "A2", "  Maker  ", "PN-\xFF" }),
        smbiosStructure(17, module(0x7FFF, 16, 0, 0, 0, 28), { "A3", "M", "P" }),
        smbiosStructure(17, module(0, 9, 26, 0, 0, 34), { "Empty slot", "Maker", "PN" }),
        smbiosStructure(17, module(0x0400, 9, 26, 0, 0, 21), { "Short" }),
        smbiosStructure(17, module(0x0400, 9, 26, 0, 0, 20), { "Too short" }),
        smbiosStructure(127, {}, {}),
        smbiosStructure(17, module(0x0400, 9, 26, 0, 0, 34), { "After the end" }),
    });
    // The kernel file holds the bare structures, so the first 8 bytes that smbiosDump puts in
    // front are cut off.
    test::writeBytes(dir.path(), "sys/firmware/dmi/tables/DMI", std::vector<uint8_t>(dump.begin() + 8, dump.end()));

    si::SystemInfo reply;
    fillMemory(&reply, dir.path());
    // Nine memory or end structures go in and six modules come out; the fatal check protects the
    // indexed access below.
    ASSERT_EQ(reply.memory().module_size(), 6);

    struct Expected { bool present; const char* location; const char* maker; uint64_t size;
                      const char* type; const char* form; const char* part; uint32_t speed; };
    // Type 31 and form 16 lie just past the name tables and give empty text. The filler texts
    // "0000" and "[Empty]" vanish, and spaces around a maker are trimmed. The empty slot keeps its
    // location but none of its other strings.
    const Expected expected[] =
    {
        { true, "A0", "Maker", 524288, "DDR4", "DIMM", "PN-1", 2400 },
        { true, "A1", "", 16ull << 30, "DDR3", "SODIMM", "", 1600 },
        { true, "A2", "Maker", 64ull << 30, "", "DIMM", "PN-\xEF\xBF\xBD", 3200 },
        { true, "A3", "M", 32767ull << 20, "", "", "P", 0 },
        { false, "Empty slot", "", 0, "", "", "", 0 },
        { true, "Short", "", 1ull << 30, "DDR4", "DIMM", "", 0 },
    };
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        const si::Memory_Module& m = reply.memory().module(i);
        EXPECT_EQ(m.present(), expected[i].present);
        EXPECT_EQ(m.location(), expected[i].location);
        EXPECT_EQ(m.manufacturer(), expected[i].maker);
        EXPECT_EQ(m.size(), expected[i].size);
        EXPECT_EQ(m.type(), expected[i].type);
        EXPECT_EQ(m.form_factor(), expected[i].form);
        EXPECT_EQ(m.part_number(), expected[i].part);
        EXPECT_EQ(m.speed(), expected[i].speed);
    }
}

// There is no DMI file in this tree, so the fillers must fall back to the single attributes under
// /sys/class/dmi/id.
TEST(SmbiosFillersTest, WithoutTablesTheKernelAttributesServe)
{
    base::ScopedTempDir dir;
    test::writeFile(dir.path(), "sys/class/dmi/id/bios_vendor", "SeaBIOS\n");
    test::writeFile(dir.path(), "sys/class/dmi/id/bios_version", "1.16\n");
    test::writeFile(dir.path(), "sys/class/dmi/id/board_vendor", "Board \xFF Inc\n");

    si::SystemInfo reply;
    fillBios(&reply, dir.path());
    fillMotherboard(&reply, dir.path());
    fillMemory(&reply, dir.path());
    EXPECT_EQ(reply.bios().vendor(), "SeaBIOS");
    EXPECT_EQ(reply.bios().version(), "1.16");
    // Attributes pass through the same UTF-8 repair as table strings. The missing board name does
    // not stop the block, as one filled attribute is enough.
    EXPECT_EQ(reply.motherboard().manufacturer(), "Board \xEF\xBF\xBD Inc");
    // Memory modules have no counterpart among these attributes, so the block is left out.
    EXPECT_FALSE(reply.has_memory());

    base::ScopedTempDir empty;
    si::SystemInfo none;
    fillBios(&none, empty.path());
    fillMotherboard(&none, empty.path());
    EXPECT_FALSE(none.has_bios());
    EXPECT_FALSE(none.has_motherboard());
}

} // namespace host
