#ifndef BASE_WIN_POWER_INFO_H
#define BASE_WIN_POWER_INFO_H

#include <cstdint>
#include <filesystem>

namespace base::win {

// One snapshot of the computer's power state from /sys/class/power_supply, in the terms of the
// classic system power status: AC line 0 (offline), 1 (online) or 255 (unknown); battery flag bits
// 1 high, 2 low, 4 critical, 8 charging, or 128 for no battery, 255 unknown; percent 0-100 or
// 255; lifetimes in seconds or -1 when unknown. A computer without any power supply entry (a
// desktop or a virtual machine) runs on AC without a battery.
class PowerInfo
{
public:
    static constexpr uint8_t kUnknown = 255;
    static constexpr uint8_t kFlagHigh = 1;
    static constexpr uint8_t kFlagLow = 2;
    static constexpr uint8_t kFlagCritical = 4;
    static constexpr uint8_t kFlagCharging = 8;
    static constexpr uint8_t kFlagNoBattery = 128;

    explicit PowerInfo(const std::filesystem::path& root = "/");

    bool isValid() const { return valid_; }
    uint8_t acLineStatus() const { return ac_line_status_; }
    uint8_t batteryFlag() const { return battery_flag_; }
    uint8_t batteryLifePercent() const { return battery_life_percent_; }
    int64_t batteryLifeTime() const { return battery_life_time_; }
    int64_t batteryFullLifeTime() const { return battery_full_life_time_; }

private:
    bool valid_ = false;
    uint8_t ac_line_status_ = kUnknown;
    uint8_t battery_flag_ = kUnknown;
    uint8_t battery_life_percent_ = kUnknown;
    int64_t battery_life_time_ = -1;
    int64_t battery_full_life_time_ = -1;
};

} // namespace base::win

#endif // BASE_WIN_POWER_INFO_H
