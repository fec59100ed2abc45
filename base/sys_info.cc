#include "base/sys_info.h"

#include "base/strings/string_util.h"

#include <cstring>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace base {

namespace {

struct VendorName
{
    std::string_view vendor;
    std::string_view name;
};

constexpr VendorName kVendors[] =
{
    { "GenuineIntel", "Intel Corporation" },
    { "AuthenticAMD", "Advanced Micro Devices, Inc." },
    { "AMDisbetter!", "Advanced Micro Devices, Inc." },
    { "CentaurHauls", "Centaur" },
    { "CyrixInstead", "Cyrix" },
    { "TransmetaCPU", "Transmeta" },
    { "GenuineTMx86", "Transmeta" },
    { "Geode by NSC", "National Semiconductor" },
    { "NexGenDriven", "NexGen" },
    { "RiseRiseRise", "Rise" },
    { "SiS SiS SiS", "SiS" },
    { "UMC UMC UMC", "UMC" },
    { "VIA VIA VIA", "VIA" },
    { "Vortex86 SoC", "Vortex" },
    { "KVMKVMKVMKVM", "KVM" },
    { "Microsoft Hv", "Microsoft Hyper-V or Windows Virtual PC" },
    { "VMwareVMware", "VMware" },
    { "XenVMMXenVMM", "Xen HVM" },
};

constexpr std::string_view kBrandNoise[] =
{
    "(TM)", "(tm)", "(R)", "CPU", "Quad-Core Processor", "Six-Core Processor",
    "Eight-Core Processor"
};

void appendRegister(char* buffer, size_t* offset, uint32_t value)
{
    std::memcpy(buffer + *offset, &value, sizeof(value));
    *offset += sizeof(value);
}

} // namespace

// static
std::string SysInfo::processorName()
{
    return processorName(&SysInfo::cpuid);
}

// static
std::string SysInfo::processorVendor()
{
    return processorVendor(&SysInfo::cpuid);
}

// static
std::string SysInfo::processorName(const Cpuid& cpuid)
{
    const uint32_t highest_leaf = cpuid(0x80000000).eax;
    if (highest_leaf < 0x80000002)
        return std::string();

    char buffer[49] = {};
    size_t offset = 0;
    const uint32_t last_leaf = std::min<uint32_t>(highest_leaf, 0x80000004);
    for (uint32_t leaf = 0x80000002; leaf <= last_leaf; ++leaf)
    {
        CpuidRegisters regs = cpuid(leaf);
        appendRegister(buffer, &offset, regs.eax);
        appendRegister(buffer, &offset, regs.ebx);
        appendRegister(buffer, &offset, regs.ecx);
        appendRegister(buffer, &offset, regs.edx);
    }

    std::string brand(buffer);
    for (const auto& noise : kBrandNoise)
        eraseAll(&brand, noise);

    // Drop the clock rate together with the blank in front of it.
    size_t at = brand.rfind('@');
    if (at != std::string::npos)
        brand.erase(at == 0 ? 0 : at - 1);

    return collapseWhitespaceASCII(brand);
}

// static
std::string SysInfo::processorVendor(const Cpuid& cpuid)
{
    CpuidRegisters regs = cpuid(0);

    char buffer[13] = {};
    size_t offset = 0;
    appendRegister(buffer, &offset, regs.ebx);
    appendRegister(buffer, &offset, regs.edx);
    appendRegister(buffer, &offset, regs.ecx);

    std::string vendor = collapseWhitespaceASCII(buffer);
    for (const auto& entry : kVendors)
    {
        if (vendor == entry.vendor)
            return std::string(entry.name);
    }

    return vendor;
}

// static
SysInfo::CpuidRegisters SysInfo::cpuid(uint32_t leaf)
{
    CpuidRegisters regs;
#if defined(__x86_64__) || defined(__i386__)
    __cpuid_count(leaf, 0, regs.eax, regs.ebx, regs.ecx, regs.edx);
#else
    static_cast<void>(leaf);
#endif
    return regs;
}

} // namespace base
