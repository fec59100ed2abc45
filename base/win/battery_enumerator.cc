/*
 * Reports on the system's batteries from the Linux power supply entries in sysfs. The constructor
 * scans the directory once, keeping the paths of the batteries and whether mains power is online.
 * The other readers then fetch attributes of the battery at index_ on each call, so charge and
 * voltage are current while the list and the mains state stay as first found. Those readers need
 * index_ to be within batteries_. Values are scaled from the kernel's micro units to milli units.
 */
#include "base/win/battery_enumerator.h"

#include "base/files/sysfs_util.h"
#include "base/strings/string_printf.h"
#include "base/strings/unicode.h"

namespace base::win {

namespace {

bool isSystemBattery(const std::filesystem::path& path)
{
    // Scope "Device" marks the battery of a peripheral, such as a wireless mouse, which does not
    // power the system.
    return readSysfsString(path / "type") == "Battery" && readSysfsString(path / "scope") != "Device";
}

uint32_t clampToUint32(int64_t value)
{
    if (value < 0)
        return 0;
    if (value > 0xFFFFFFFFll)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

} // namespace

BatteryEnumerator::BatteryEnumerator(const std::filesystem::path& root)
{
    const std::filesystem::path dir = underRoot(root, "/sys/class/power_supply");
    for (const std::string& name : listDirectory(dir))
    {
        const std::filesystem::path path = dir / name;
        // One online mains supply is enough; a later one that is offline does not clear the flag.
        if (isSystemBattery(path))
            batteries_.push_back(path);
        else if (readSysfsString(path / "type") == "Mains" && readSysfsNumber(path / "online") == 1)
            ac_online_ = true;
    }
}

BatteryEnumerator::~BatteryEnumerator() = default;

std::string BatteryEnumerator::attribute(const char* name) const
{
    return toValidUtf8(readSysfsString(batteries_[index_] / name));
}

int64_t BatteryEnumerator::number(const char* name) const
{
    // -1 stands for an attribute that gives no number, so callers treat negative values as
    // missing.
    return readSysfsNumber(batteries_[index_] / name).value_or(-1);
}

uint32_t BatteryEnumerator::capacity(const char* energy, const char* charge) const
{
    // Energy in µWh; charge in µAh, converted with the design voltage (µV).
    const int64_t energy_value = number(energy);
    // Zero is a real reading, so an empty battery reports 0 here and does not fall through to the
    // charge attributes.
    if (energy_value >= 0)
        return clampToUint32(energy_value / 1000);

    const int64_t charge_value = number(charge);
    if (charge_value < 0)
        return 0;
    const int64_t volts = number("voltage_min_design");
    // Without a design voltage there is no way to get energy, so the result is in mAh instead of
    // mWh.
    if (volts <= 0)
        return clampToUint32(charge_value / 1000);
    // µAh times µV is 1e-12 Wh, so dividing by 1e9 gives mWh: 5000000 µAh at 11400000 µV is 57000
    // mWh. The product is taken in double because it could overflow 64-bit integers.
    return clampToUint32(static_cast<int64_t>(static_cast<double>(charge_value) *
                                              static_cast<double>(volts) / 1e9));
}

std::string BatteryEnumerator::deviceName() const
{
    return attribute("model_name");
}

std::string BatteryEnumerator::manufacturer() const
{
    return attribute("manufacturer");
}

std::string BatteryEnumerator::manufactureDate() const
{
    const int64_t year = number("manufacture_year");
    const int64_t month = number("manufacture_month");
    const int64_t day = number("manufacture_day");
    // A date with any part missing is not reported at all.
    if (year <= 0 || month <= 0 || day <= 0)
        return std::string();
    return stringPrintf("%u-%u-%u", static_cast<unsigned>(day), static_cast<unsigned>(month),
                        static_cast<unsigned>(year));
}

std::string BatteryEnumerator::uniqueId() const
{
    return toValidUtf8(batteries_[index_].filename().string());
}

std::string BatteryEnumerator::serialNumber() const
{
    return attribute("serial_number");
}

std::string BatteryEnumerator::temperature() const
{
    // Tenths of a degree Celsius.
    std::optional<int64_t> tenths = readSysfsNumber(batteries_[index_] / "temp");
    // Read without number(), whose -1 for a missing value would look like a real -0.1 degrees.
    if (!tenths)
        return std::string();
    // 285 gives "28.5" and the unit. The literal is split before the C because C is a hexadecimal
    // digit and would be taken into the \xB0 escape.
    return stringPrintf("%.1f \xC2\xB0" "C", static_cast<double>(*tenths) / 10.0);
}

uint32_t BatteryEnumerator::designCapacity() const
{
    return capacity("energy_full_design", "charge_full_design");
}

uint32_t BatteryEnumerator::fullChargedCapacity() const
{
    return capacity("energy_full", "charge_full");
}

uint32_t BatteryEnumerator::currentCapacity() const
{
    return capacity("energy_now", "charge_now");
}

uint32_t BatteryEnumerator::voltage() const
{
    const int64_t microvolts = number("voltage_now");
    return microvolts < 0 ? 0 : clampToUint32(microvolts / 1000);
}

uint32_t BatteryEnumerator::state() const
{
    // Charging and discharging exclude each other, while the mains and critical flags are added
    // independently. Any other status, such as "Full", sets neither of the first two.
    uint32_t state = 0;
    const std::string status = attribute("status");
    if (status == "Charging")
        state |= kCharging;
    else if (status == "Discharging")
        state |= kDischarging;
    if (ac_online_)
        state |= kPowerOnline;
    if (attribute("capacity_level") == "Critical")
        state |= kCritical;
    return state;
}

std::string BatteryEnumerator::chemistry() const
{
    const std::string technology = attribute("technology");
    if (technology == "Li-ion")
        return "LION";
    if (technology == "NiMH")
        return "NiMH";
    if (technology == "NiCd")
        return "NiCd";
    // Any other technology gives an empty string, which chemistryName() in turn maps to an empty
    // type.
    return std::string();
}

std::string BatteryEnumerator::type() const
{
    return chemistryName(chemistry());
}

// static
std::string BatteryEnumerator::chemistryName(const std::string& chemistry)
{
    if (chemistry == "PbAc")
        return "Lead Acid";
    if (chemistry == "LION" || chemistry == "Li-I")
        return "Lithium Ion";
    if (chemistry == "NiCd")
        return "Nickel Cadmium";
    if (chemistry == "NiMH")
        return "Nickel Metal Hydride";
    if (chemistry == "NiZn")
        return "Nickel Zinc";
    // Matches by prefix, so text that continues after "RAM" is accepted too.
    if (chemistry.size() >= 3 && chemistry.compare(0, 3, "RAM") == 0)
        return "Rechargeable Alkaline-Manganese";
    return std::string();
}

} // namespace base::win
