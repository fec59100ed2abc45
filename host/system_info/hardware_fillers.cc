// The hardware categories: devices, video adapters, monitors, power.

#include "host/system_info/system_info_fillers.h"

#include "base/edid.h"
#include "base/logging.h"
#include "base/strings/string_printf.h"
#include "base/strings/unicode.h"
#include "base/win/battery_enumerator.h"
#include "base/win/monitor_enumerator.h"
#include "base/win/power_info.h"
#include "base/win/video_adapter_enumarator.h"
#include "proto/system_info.pb.h"

#include <string_view>

namespace host {

namespace {

using proto::system_info::Monitors_Monitor;

// Pairs a three-letter EDID manufacturer code with the name to report. Both members are views of
// string literals in the table below, so copying an entry or returning its name allocates nothing
// and cannot dangle.
struct Manufacturer
{
    std::string_view code;
    std::string_view name;
};

// Several codes may map to one name, as ABO, ACR, API, JEN and LTN all give Acer. The codes
// themselves have to stay unique, because the lookup stops at the first match and a later
// duplicate would never be reached.
constexpr Manufacturer kManufacturers[] =
{
    { "ABO", "Acer" }, { "ACI", "Asus" }, { "ACR", "Acer" }, { "AIC", "AG" }, { "AOC", "AOC" },
    { "API", "Acer" }, { "AUO", "AU Optronics Corp." }, { "BNQ", "BenQ" },
    { "CHD", "ChangHong Electric Co.,Ltd." }, { "CPQ", "Compaq" }, { "CTC", "CTC" },
    { "CTX", "CTX" }, { "DEL", "Dell" }, { "DON", "Denon" }, { "DNY", "Disney" },
    { "EIZ", "EIZO" }, { "ENC", "ENC" }, { "EPI", "EPI" }, { "GSM", "LG" }, { "GWY", "Gateway" },
    { "HCG", "Harman Kardon" }, { "HEC", "Hisense Electric Co., Ltd." }, { "HSL", "Hansol" },
    { "HTC", "Hitachi" }, { "HWP", "HP" }, { "IBM", "IBM" }, { "IFS", "In Focus Systems Inc" },
    { "IVM", "Iiyama" }, { "IQT", "ImageQuest" }, { "JEN", "Acer" }, { "JVC", "JVC" },
    { "YMH", "Yamaha" }, { "MAX", "Belinea" }, { "MEA", "Diamond" }, { "MED", "Medion" },
    { "MEI", "Panasonic" }, { "MEL", "Mitsubishi" }, { "MJI", "Marantz" }, { "NEC", "NEC" },
    { "NOK", "Nokia" }, { "PHL", "Philips" }, { "PIO", "Pioneer" }, { "PRI", "Prima" },
    { "PYX", "PYX" }, { "PTS", "MAG" }, { "LEN", "Lenovo" }, { "LGE", "LG" }, { "LGD", "Samsung" },
    { "LTN", "Acer" }, { "ONK", "Onkyo" }, { "SAM", "Samsung" }, { "SHP", "Sharp" },
    { "SNY", "Sony" }, { "STN", "Samtron" }, { "TAT", "Tatung" }, { "TPV", "TPV" },
    { "TSB", "Toshiba" }, { "VIZ", "Vizio" }, { "VSC", "ViewSonic" },
};

// The array size is deduced from the initializer, so this catches an entry dropped or added by
// accident. Change the number together with the table.
static_assert(std::size(kManufacturers) == 59);

// Scans the table linearly with an exact, case-sensitive comparison. An unknown code gives an
// empty view rather than an error, and the caller then reports an empty manufacturer name while
// the code still shows up in the monitor id.
std::string_view manufacturerName(std::string_view code)
{
    for (const Manufacturer& entry : kManufacturers)
    {
        if (entry.code == code)
            return entry.name;
    }
    return std::string_view();
}

// One display mode: size in pixels and refresh rate in Hz. An entry's position in the table below
// is its bit number, so the order of the entries must not change.
struct EstablishedTiming
{
    int width;
    int height;
    int frequency;
};

// Bits 0 to 7 of byte 35, then of byte 36.
constexpr EstablishedTiming kEstablishedTimings[16] =
{
    { 800, 600, 60 }, { 800, 600, 56 }, { 640, 480, 75 }, { 640, 480, 72 },
    { 640, 480, 67 }, { 640, 480, 60 }, { 720, 400, 88 }, { 720, 400, 70 },
    { 1280, 1024, 75 }, { 1024, 768, 75 }, { 1024, 768, 70 }, { 1024, 768, 60 },
    { 1024, 768, 87 }, { 832, 624, 75 }, { 800, 600, 75 }, { 800, 600, 72 },
};

// Appends without looking for duplicates. A mode that the EDID lists both as an established and as
// a standard timing is therefore reported twice.
void addTiming(Monitors_Monitor* monitor, int width, int height, int frequency)
{
    Monitors_Monitor::Timing* timing = monitor->add_timing();
    timing->set_width(width);
    timing->set_height(height);
    timing->set_frequency(frequency);
}

// Collects modes from two places in the EDID: the established timing bitmap in bytes 35 to 37,
// then the eight two-byte standard timings in bytes 38 to 53. Detailed timings are not added to
// this list; the caller reads the first one separately.
void fillTimings(const base::Edid& edid, Monitors_Monitor* monitor)
{
    for (int bit = 0; bit < 16; ++bit)
    {
        // The bit index selects both the byte and the bit within it. Bit 11, for example, is bit 3
        // of byte 36 and yields 1024x768 at 60 Hz.
        const uint8_t byte = edid.byte(35 + static_cast<size_t>(bit / 8));
        if (byte & (1 << (bit % 8)))
        {
            const EstablishedTiming& mode = kEstablishedTimings[bit];
            addTiming(monitor, mode.width, mode.height, mode.frequency);
        }
    }
    // Byte 37 has only this one established mode; its other bits are ignored here, which is why it
    // is handled outside the table.
    if (edid.byte(37) & 0x80)
        addTiming(monitor, 1152, 870, 75);

    const int revision = edid.byte(19);
    for (size_t offset = 38; offset <= 52; offset += 2)
    {
        const uint8_t b0 = edid.byte(offset);
        const uint8_t b1 = edid.byte(offset + 1);
        // The pair 1, 1 marks an unused slot, and a first byte of 0 is not a valid width. Without
        // this check an unused slot would be reported as a 256-pixel-wide mode.
        if (b0 == 0 || (b0 == 1 && b1 == 1))
            continue;

        // The width is stored in units of 8 pixels with an offset of 31. A first byte of 209 gives
        // (209 + 31) * 8 = 1920.
        const int width = (b0 + 31) * 8;
        int ratio_width = 1;
        int ratio_height = 1;
        // The top two bits of the second byte hold the aspect ratio, from which the height is
        // computed.
        switch (b1 >> 6)
        {
            case 0:
                // The meaning of ratio code 0 depends on the EDID revision: 16:10 from revision 3
                // on, 1:1 before that. In the older case the initial values of 1 and 1 stay in
                // place.
                if (revision >= 3)
                {
                    ratio_width = 16;
                    ratio_height = 10;
                }
                break;
            case 1: ratio_width = 4; ratio_height = 3; break;
            case 2: ratio_width = 5; ratio_height = 4; break;
            default: ratio_width = 16; ratio_height = 9; break;
        }
        // Multiplying before dividing matters in integer arithmetic, since 9 / 16 alone would be
        // 0. For 1920 at 16:9 this gives 1920 * 9 / 16 = 1080. The low six bits are the refresh
        // rate above 60 Hz, so the range is 60 to 123.
        addTiming(monitor, width, width * ratio_height / ratio_width, (b1 & 0x3F) + 60);
    }
}

} // namespace

// Decodes one EDID into |monitor|; |system_name| is the device's name.
void fillMonitorFromEdid(const base::Edid& edid, const std::string& system_name,
                         Monitors_Monitor* monitor)
{
    // Names and descriptor text come from the system or from the monitor itself and may hold
    // arbitrary bytes, while protobuf string fields are expected to contain valid UTF-8.
    monitor->set_system_name(base::toValidUtf8(system_name));
    monitor->set_monitor_name(base::toValidUtf8(edid.descriptorText(base::Edid::kMonitorNameTag)));

    const std::string id = edid.manufacturerId();
    monitor->set_manufacturer_name(std::string(manufacturerName(id)));
    // The product code is padded to four hex digits, so code DEL with product 0xA1 becomes
    // DEL00A1.
    monitor->set_monitor_id(base::toValidUtf8(base::stringPrintf("%s%04X", id.c_str(),
                                                                 edid.productCode())));
    monitor->set_serial_number(
        base::toValidUtf8(edid.descriptorText(base::Edid::kSerialNumberTag)));

    monitor->set_edid_version(edid.byte(18));
    monitor->set_edid_revision(edid.byte(19));

    const int week = edid.byte(16);
    // Values outside 1 to 53 do not name a week and are reported as 0.
    monitor->set_week_of_manufacture(week >= 1 && week <= 53 ? week : 0);
    // The year is stored as an offset from 1990, so 30 means 2020.
    monitor->set_year_of_manufacture(edid.byte(17) + 1990);

    monitor->set_max_horizontal_image_size(edid.byte(21));
    monitor->set_max_vertical_image_size(edid.byte(22));

    // Without a detailed timing the resolution and pixel clock stay unset.
    if (const uint8_t* timing = edid.firstDetailedTiming())
    {
        // Each dimension is split into a low byte and four high bits kept in the upper half of
        // another byte. With timing[2] = 0x80 and timing[4] = 0x70 the width is 128 + 7 * 256 =
        // 1920.
        monitor->set_horizontal_resolution(timing[2] + (timing[4] >> 4) * 256);
        monitor->set_vertical_resolution(timing[5] + (timing[7] >> 4) * 256);
        // The clock is little-endian in units of 10 kHz, so 14850 becomes 148.5 MHz.
        const int clock = timing[0] | (timing[1] << 8);
        monitor->set_pixel_clock(static_cast<double>(clock) / 100.0);
    }

    const uint8_t gamma = edid.byte(23);
    // Gamma is stored as (gamma - 1) * 100, so 120 decodes to 2.2. The value 255 means that the
    // EDID gives no gamma here, and 0.0 stands for that.
    monitor->set_gamma(gamma == 255 ? 0.0 : static_cast<double>(gamma) / 100.0 + 1.0);

    // The limits begin after the five header bytes of the descriptor. Vertical rates are in Hz,
    // horizontal ones in kHz, and the pixel clock is in steps of 10 MHz, so 17 becomes 170. A
    // monitor without this descriptor leaves all five fields unset.
    if (const uint8_t* range = edid.descriptor(base::Edid::kRangeLimitsTag))
    {
        monitor->set_min_vertical_rate(range[5]);
        monitor->set_max_vertical_rate(range[6]);
        monitor->set_min_horizontal_rate(range[7]);
        monitor->set_max_horizontal_rate(range[8]);
        monitor->set_max_pixel_clock(range[9] * 10);
    }

    monitor->set_input_signal_type((edid.byte(20) & 0x80) ?
        Monitors_Monitor::INPUT_SIGNAL_TYPE_DIGITAL : Monitors_Monitor::INPUT_SIGNAL_TYPE_ANALOG);

    const uint8_t features = edid.byte(24);
    monitor->set_default_gtf_supported(features & 0x01);
    monitor->set_suspend_supported(features & 0x40);
    monitor->set_standby_supported(features & 0x80);
    monitor->set_active_off_supported(features & 0x20);
    monitor->set_preferred_timing_mode_supported(features & 0x02);
    monitor->set_srgb_supported(features & 0x04);

    // Timings are appended, so the message passed in should be a fresh one; filling the same
    // message twice would double the list.
    fillTimings(edid, monitor);
}

void fillDevices(Reply* system_info, const Root& root)
{
    for (base::win::DeviceEnumerator enumerator(root); !enumerator.isAtEnd(); enumerator.advance())
    {
        // The section is created through the mutable accessor inside the loop, so it stays absent
        // from the reply when nothing is enumerated. The video adapter and monitor fillers behave
        // the same way.
        proto::system_info::WindowsDevices_Device* device =
            system_info->mutable_windows_devices()->add_device();
        device->set_friendly_name(enumerator.friendlyName());
        device->set_description(enumerator.description());
        device->set_driver_version(enumerator.driverVersion());
        device->set_driver_date(enumerator.driverDate());
        device->set_driver_vendor(enumerator.driverVendor());
        device->set_device_id(enumerator.deviceId());
    }
}

void fillVideoAdapters(Reply* system_info, const Root& root)
{
    for (base::win::VideoAdapterEnumarator enumerator(root); !enumerator.isAtEnd();
         enumerator.advance())
    {
        proto::system_info::VideoAdapters_Adapter* adapter =
            system_info->mutable_video_adapters()->add_adapter();
        adapter->set_description(enumerator.description());
        adapter->set_adapter_string(enumerator.adapterString());
        adapter->set_chip_type(enumerator.chipType());
        adapter->set_driver_date(enumerator.driverDate());
        adapter->set_driver_version(enumerator.driverVersion());
        adapter->set_driver_provider(enumerator.driverVendor());
        adapter->set_memory_size(enumerator.memorySize());
    }
}

void fillMonitors(Reply* system_info, const Root& root)
{
    for (base::win::MonitorEnumerator enumerator(root); !enumerator.isAtEnd(); enumerator.advance())
    {
        std::unique_ptr<base::Edid> edid = enumerator.edid();
        // The check comes before add_monitor(), so a monitor without EDID leaves no empty entry
        // behind and the loop carries on with the next one.
        if (!edid)
        {
            LOG(INFO) << "No EDID information for monitor";
            continue;
        }

        // The description is the fallback for devices that have no friendly name.
        const std::string& system_name = enumerator.friendlyName().empty() ?
            enumerator.description() : enumerator.friendlyName();
        fillMonitorFromEdid(*edid, system_name, system_info->mutable_monitors()->add_monitor());
    }
}

void fillPowerOptions(Reply* system_info, const Root& root)
{
    using proto::system_info::PowerOptions;
    using proto::system_info::PowerOptions_Battery;

    // Unlike the other categories, the section is created up front, so it is present even when
    // there is neither valid power information nor a battery.
    PowerOptions* power_options = system_info->mutable_power_options();

    base::win::PowerInfo power_info(root);
    if (power_info.isValid())
    {
        switch (power_info.acLineStatus())
        {
            case 0: power_options->set_power_source(PowerOptions::POWER_SOURCE_DC_BATTERY); break;
            case 1: power_options->set_power_source(PowerOptions::POWER_SOURCE_AC_LINE); break;
            default: power_options->set_power_source(PowerOptions::POWER_SOURCE_UNKNOWN); break;
        }

        const uint8_t flag = power_info.batteryFlag();
        switch (flag)
        {
            case 1: power_options->set_battery_status(PowerOptions::BATTERY_STATUS_HIGH); break;
            case 2: power_options->set_battery_status(PowerOptions::BATTERY_STATUS_LOW); break;
            case 4: power_options->set_battery_status(PowerOptions::BATTERY_STATUS_CRITICAL); break;
            case 8: power_options->set_battery_status(PowerOptions::BATTERY_STATUS_CHARGING); break;
            case 128:
                power_options->set_battery_status(PowerOptions::BATTERY_STATUS_NO_BATTERY);
                break;
            default: power_options->set_battery_status(PowerOptions::BATTERY_STATUS_UNKNOWN); break;
        }

        // Charge and life times mean nothing without a battery, so these fields stay unset then.
        if (flag != base::win::PowerInfo::kFlagNoBattery)
        {
            // A negative time means unknown. It has to be filtered out before the cast, which
            // would turn -1 into a huge unsigned value.
            if (power_info.batteryFullLifeTime() >= 0)
            {
                power_options->set_full_battery_life_time(
                    static_cast<uint64_t>(power_info.batteryFullLifeTime()));
            }
            if (power_info.batteryLifeTime() >= 0)
            {
                power_options->set_remaining_battery_life_time(
                    static_cast<uint64_t>(power_info.batteryLifeTime()));
            }
            power_options->set_battery_life_percent(power_info.batteryLifePercent());
        }
    }

    for (base::win::BatteryEnumerator enumerator(root); !enumerator.isAtEnd(); enumerator.advance())
    {
        PowerOptions_Battery* battery = power_options->add_battery();
        battery->set_device_name(enumerator.deviceName());
        battery->set_manufacturer(enumerator.manufacturer());
        battery->set_manufacture_date(enumerator.manufactureDate());
        battery->set_unique_id(enumerator.uniqueId());
        battery->set_serial_number(enumerator.serialNumber());
        battery->set_temperature(enumerator.temperature());

        const uint32_t design = enumerator.designCapacity();
        const uint32_t full = enumerator.fullChargedCapacity();
        battery->set_design_capacity(design);
        battery->set_type(enumerator.type());
        battery->set_full_charged_capacity(full);
        // Guards the division below; with no design capacity the depreciation stays unset.
        if (design != 0)
        {
            // Wear is the percentage of design capacity lost: 42000 of 50000 gives 100 - 84 = 16.
            // The 64-bit cast keeps full * 100 from wrapping and lets the result go negative. That
            // happens when a battery holds more than its design capacity, and it is reported as 0.
            const int64_t depreciation = 100 - static_cast<int64_t>(full) * 100 / design;
            battery->set_depreciation(depreciation > 0 ? static_cast<uint32_t>(depreciation) : 0);
        }
        battery->set_current_capacity(enumerator.currentCapacity());
        battery->set_voltage(enumerator.voltage());

        const uint32_t state = enumerator.state();
        // Each flag is translated separately, so the message does not depend on the enumerator's
        // bit values. Several flags can be set at once, and state bits without a counterpart here
        // are dropped.
        uint32_t bits = 0;
        if (state & base::win::BatteryEnumerator::kCharging)
            bits |= PowerOptions_Battery::STATE_CHARGING;
        if (state & base::win::BatteryEnumerator::kCritical)
            bits |= PowerOptions_Battery::STATE_CRITICAL;
        if (state & base::win::BatteryEnumerator::kDischarging)
            bits |= PowerOptions_Battery::STATE_DISCHARGING;
        if (state & base::win::BatteryEnumerator::kPowerOnline)
            bits |= PowerOptions_Battery::STATE_POWER_ONLINE;
        battery->set_state(bits);
    }
}

} // namespace host
