#ifndef BASE_WIN_BATTERY_ENUMERATOR_H
#define BASE_WIN_BATTERY_ENUMERATOR_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace base::win {

// The system batteries of /sys/class/power_supply (peripheral batteries such as those of a mouse,
// scope "Device", are left out), walked by index. Capacities are in mWh (a battery that reports
// charge is converted with its design voltage), the voltage in mV.
class BatteryEnumerator
{
public:
    // Bits of state().
    static constexpr uint32_t kPowerOnline = 0x1;
    static constexpr uint32_t kDischarging = 0x2;
    static constexpr uint32_t kCharging = 0x4;
    static constexpr uint32_t kCritical = 0x8;

    explicit BatteryEnumerator(const std::filesystem::path& root = "/");
    ~BatteryEnumerator();

    bool isAtEnd() const { return index_ >= batteries_.size(); }
    void advance() { ++index_; }

    std::string deviceName() const;
    std::string manufacturer() const;
    // "day-month-year" (for example 15-3-2019); empty when unknown.
    std::string manufactureDate() const;
    std::string uniqueId() const;
    std::string serialNumber() const;
    // Degrees Celsius with one decimal ("30.5 °C"); empty when unknown.
    std::string temperature() const;
    uint32_t designCapacity() const;
    uint32_t fullChargedCapacity() const;
    uint32_t currentCapacity() const;
    uint32_t voltage() const;
    uint32_t state() const;
    // The four chemistry bytes ("LION", "NiMH", ...); empty when the kernel names none of them.
    std::string chemistry() const;
    // The chemistry as text ("Lithium Ion").
    std::string type() const;

    // The text of four chemistry bytes.
    static std::string chemistryName(const std::string& chemistry);

private:
    std::string attribute(const char* name) const;
    int64_t number(const char* name) const;
    uint32_t capacity(const char* energy, const char* charge) const;

    std::vector<std::filesystem::path> batteries_;
    bool ac_online_ = false;
    size_t index_ = 0;
};

} // namespace base::win

#endif // BASE_WIN_BATTERY_ENUMERATOR_H
