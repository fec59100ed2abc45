#include "base/sys_info.h"

#include <gtest/gtest.h>

#include <cstring>

namespace base {

namespace {

// A CPUID source that answers with fixture texts laid out in the processor's register order.
SysInfo::Cpuid fakeCpuid(std::string vendor, std::string brand, uint32_t highest_extended)
{
    return [=](uint32_t leaf)
    {
        SysInfo::CpuidRegisters regs;
        if (leaf == 0)
        {
            char text[12] = {};
            std::memcpy(text, vendor.data(), std::min<size_t>(vendor.size(), 12));
            std::memcpy(&regs.ebx, text, 4);
            std::memcpy(&regs.edx, text + 4, 4);
            std::memcpy(&regs.ecx, text + 8, 4);
        }
        else if (leaf == 0x80000000)
        {
            regs.eax = highest_extended;
        }
        else if (leaf >= 0x80000002 && leaf <= 0x80000004)
        {
            char text[48] = {};
            std::memcpy(text, brand.data(), std::min<size_t>(brand.size(), 48));
            const char* part = text + (leaf - 0x80000002) * 16;
            std::memcpy(&regs.eax, part, 4);
            std::memcpy(&regs.ebx, part + 4, 4);
            std::memcpy(&regs.ecx, part + 8, 4);
            std::memcpy(&regs.edx, part + 12, 4);
        }
        return regs;
    };
}

} // namespace

TEST(SysInfoTest, ProcessorNameCleanUp)
{
    struct Case
    {
        const char* brand;
        const char* name;
    } const cases[] = {
        { "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "Intel Core i7-8700" },
        { "AMD Ryzen 7 3700X 8-Core Processor", "AMD Ryzen 7 3700X 8-Core Processor" },
        { "AMD Phenom(tm) II X4 955 Quad-Core Processor", "AMD Phenom II X4 955" },
        { "       Intel(R) Xeon(R) CPU E5-2670 0 @ 2.60GHz", "Intel Xeon E5-2670 0" },
        { "@ 2.0GHz", "" },
        { "Virtual CPU(TM)(TM)", "Virtual" },
        { "", "" },
    };

    for (const auto& test : cases)
    {
        EXPECT_EQ(SysInfo::processorName(fakeCpuid("GenuineIntel", test.brand, 0x80000008)),
                  test.name)
            << test.brand;
    }
}

TEST(SysInfoTest, ProcessorNameNeedsBrandLeaves)
{
    const char* brand = "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz";
    EXPECT_EQ(SysInfo::processorName(fakeCpuid("GenuineIntel", brand, 0x80000001)), "");
    EXPECT_EQ(SysInfo::processorName(fakeCpuid("GenuineIntel", brand, 0)), "");
    // Only the leaves the processor reports are read.
    EXPECT_EQ(SysInfo::processorName(fakeCpuid("GenuineIntel", brand, 0x80000002)),
              "Intel Core(TM");
}

TEST(SysInfoTest, ProcessorVendor)
{
    struct Case
    {
        const char* vendor;
        const char* name;
    } const cases[] = {
        { "GenuineIntel", "Intel Corporation" },
        { "AuthenticAMD", "Advanced Micro Devices, Inc." },
        { "VIA VIA VIA ", "VIA" },
        { "KVMKVMKVMKVM", "KVM" },
        { "Microsoft Hv", "Microsoft Hyper-V or Windows Virtual PC" },
        { " Odd  Vendor", "Odd Vendor" },
        { "", "" },
    };

    for (const auto& test : cases)
    {
        EXPECT_EQ(SysInfo::processorVendor(fakeCpuid(test.vendor, "", 0)), test.name)
            << test.vendor;
    }
}

TEST(SysInfoTest, RealProcessor)
{
#if defined(__x86_64__)
    EXPECT_FALSE(SysInfo::processorVendor().empty());
#endif
    std::string name = SysInfo::processorName();
    EXPECT_EQ(name.find("(R)"), std::string::npos);
    EXPECT_EQ(name.find('@'), std::string::npos);
}

} // namespace base
