#ifndef BASE_SYS_INFO_H
#define BASE_SYS_INFO_H

#include <cstdint>
#include <functional>
#include <string>

namespace base {

// Facts about the computer. The processor's brand and maker come from the CPUID instruction.
class SysInfo
{
public:
    struct CpuidRegisters
    {
        uint32_t eax = 0;
        uint32_t ebx = 0;
        uint32_t ecx = 0;
        uint32_t edx = 0;
    };
    using Cpuid = std::function<CpuidRegisters(uint32_t leaf)>;

    // The brand text cleaned for display ("Intel Core i7-8700"); empty without a brand text.
    static std::string processorName();
    // A maker name ("Intel Corporation") or the processor's own vendor text.
    static std::string processorVendor();

    // The same over another CPUID source; tests feed it fixture texts.
    static std::string processorName(const Cpuid& cpuid);
    static std::string processorVendor(const Cpuid& cpuid);

    // The processor's answer for |leaf| (subleaf 0); zeros where there is no CPUID.
    static CpuidRegisters cpuid(uint32_t leaf);

private:
    SysInfo() = delete;
};

} // namespace base

#endif // BASE_SYS_INFO_H
