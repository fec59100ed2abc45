/*
 * Sums the readings of the power supply folders into one status, entirely within the constructor;
 * the accessors then return what it stored. The loop sorts the entries into mains and batteries
 * and adds up charge and drain, and the code after it turns the sums into line status, flags,
 * percent and lifetimes. Fields it does not reach keep their unknown defaults.
 */
#include "base/win/power_info.h"

#include "base/files/sysfs_util.h"

#include <string>

namespace base::win {

PowerInfo::PowerInfo(const std::filesystem::path& root)
{
    const std::filesystem::path dir = underRoot(root, "/sys/class/power_supply");

    bool any_mains = false;
    bool mains_online = false;
    int batteries = 0;
    bool charging = false;
    bool discharging = false;
    int64_t energy_now = 0;
    int64_t energy_full = 0;
    int64_t power_now = 0;
    int64_t capacity_sum = 0;
    int capacity_count = 0;

    for (const std::string& name : listDirectory(dir))
    {
        const std::filesystem::path path = dir / name;
        const std::string type = readSysfsString(path / "type");
        if (type == "Mains" || type == "USB")
        {
            any_mains = true;
            if (readSysfsNumber(path / "online") == 1)
                mains_online = true;
            continue;
        }
        // Batteries with scope "Device" power a peripheral such as a mouse, not the computer.
        if (type != "Battery" || readSysfsString(path / "scope") == "Device")
            continue;

        ++batteries;
        const std::string status = readSysfsString(path / "status");
        charging |= status == "Charging";
        discharging |= status == "Discharging";

        std::optional<int64_t> now = readSysfsNumber(path / "energy_now");
        std::optional<int64_t> full = readSysfsNumber(path / "energy_full");
        std::optional<int64_t> power = readSysfsNumber(path / "power_now");
        // All three values switch from energy to charge together, because the ratio and the
        // lifetime need matching units.
        if (!now || !full)
        {
            now = readSysfsNumber(path / "charge_now");
            full = readSysfsNumber(path / "charge_full");
            power = readSysfsNumber(path / "current_now");
        }
        if (now && full && *now >= 0 && *full > 0)
        {
            energy_now += *now;
            energy_full += *full;
        }
        if (power && *power > 0)
            power_now += *power;

        if (std::optional<int64_t> capacity = readSysfsNumber(path / "capacity"))
        {
            capacity_sum += *capacity;
            ++capacity_count;
        }
    }

    valid_ = true;

    // Without a battery, mains entries that are all offline give an unknown line status.
    if (batteries == 0)
    {
        // Nothing but mains (or nothing at all, as on desktops and virtual machines).
        ac_line_status_ = (!any_mains || mains_online) ? 1 : kUnknown;
        battery_flag_ = kFlagNoBattery;
        return;
    }

    if (any_mains)
        ac_line_status_ = mains_online ? 1 : 0;
    else
        ac_line_status_ = discharging ? 0 : kUnknown;

    int percent = -1;
    // Integer division rounds down: 2 of 3 units give 66, which is not yet high. The mean of the
    // capacity values serves only when there are no usable sums.
    if (energy_full > 0)
        percent = static_cast<int>(energy_now * 100 / energy_full);
    else if (capacity_count > 0)
        percent = static_cast<int>(capacity_sum / capacity_count);
    if (percent > 100)
        percent = 100;

    if (percent >= 0)
    {
        battery_life_percent_ = static_cast<uint8_t>(percent);
        battery_flag_ = 0;
        // From 33 to 66 no level bit is set; 80 while charging gives 1 | 8 = 9.
        if (percent > 66)
            battery_flag_ |= kFlagHigh;
        else if (percent < 5)
            battery_flag_ |= kFlagCritical;
        else if (percent < 33)
            battery_flag_ |= kFlagLow;
        if (charging)
            battery_flag_ |= kFlagCharging;
    }
    else if (charging)
    {
        battery_flag_ = kFlagCharging;
    }

    // Lifetimes are known only while running on the batteries with a measured drain.
    if (discharging && power_now > 0 && energy_full > 0)
    {
        // Hours become seconds: 30 Wh left at a drain of 10 W give 30 * 3600 / 10 = 10800.
        battery_life_time_ = energy_now * 3600 / power_now;
        battery_full_life_time_ = energy_full * 3600 / power_now;
    }
}

} // namespace base::win
