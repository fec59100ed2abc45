/*
 * Checks SysInfo mostly against controlled input. Processor texts come from a fake CPUID source
 * passed to the overloads that accept one, and the operations that read files get a temporary root
 * folder holding just the files of the case. Within such a test the files pile up in the same
 * folder, so the order of steps shows which source wins. RealProcessor, RealHost and the end of
 * InstallDate ask the actual machine and therefore check mainly bounds and formats.
 */
#include "base/sys_info.h"

#include "base/files/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace base {

namespace {

// A CPUID source that answers with fixture texts laid out in the processor's register order.
SysInfo::Cpuid fakeCpuid(std::string vendor, std::string brand, uint32_t highest_extended)
{
    // Captures by value, because the returned function outlives the parameters.
    return [=](uint32_t leaf)
    {
        SysInfo::CpuidRegisters regs;
        if (leaf == 0)
        {
            // CPUID spreads the vendor over EBX, EDX, ECX in that order: "GenuineIntel" becomes
            // "Genu", "ineI", "ntel". Shorter texts are padded with zero bytes.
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
            // Each brand leaf carries 16 of the 48 bytes, so leaf 0x80000003 answers with bytes 16
            // to 31.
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
    // "Quad-Core Processor" is dropped while "8-Core Processor" stays. A brand that holds nothing
    // but a clock speed cleans up to an empty name.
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
    // The highest leaf here is one below the first brand leaf, so the brand must be ignored
    // although the fake would supply it.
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
        // The vendor is in leaf 0, so it must be found even with no extended leaves reported.
        EXPECT_EQ(SysInfo::processorVendor(fakeCpuid(test.vendor, "", 0)), test.name)
            << test.vendor;
    }
}

TEST(SysInfoTest, RealProcessor)
{
#if defined(__x86_64__)
    EXPECT_FALSE(SysInfo::processorVendor().empty());
#endif
    // The name may be empty on a machine without a brand text; both checks then still hold.
    std::string name = SysInfo::processorName();
    EXPECT_EQ(name.find("(R)"), std::string::npos);
    EXPECT_EQ(name.find('@'), std::string::npos);
}

namespace {

void writeFile(const std::filesystem::path& path, std::string_view text)
{
    // The temporary stream closes at the end of its statement, so the text can be read back at
    // once. An existing file is replaced.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A product ID of |length| bytes whose key digits encode |digits| (25 letters of the alphabet).
std::vector<uint8_t> encodeProductId(std::string_view digits, size_t length)
{
    // The position of a letter is its digit value, from 0 to 23. |digits| must use these letters
    // only, and |length| must be at least 67.
    static constexpr std::string_view kAlphabet = "BCDFGHJKMPQRTVWXY2346789";
    std::vector<uint8_t> data(length, 0);
    for (char digit : digits)
    {
        uint32_t carry = static_cast<uint32_t>(kAlphabet.find(digit));
        // Multiplies the little-endian number in bytes 52 to 66 by 24 and adds the digit. For
        // "CD", C stores 1 in byte 52, then D makes it 1 * 24 + 2 = 26.
        for (size_t j = 52; j <= 66; ++j)
        {
            const uint32_t value = data[j] * 24u + carry;
            data[j] = static_cast<uint8_t>(value & 0xFF);
            carry = value >> 8;
        }
    }
    return data;
}

} // namespace

TEST(SysInfoTest, DecodeProductKey)
{
    std::vector<uint8_t> zeros(77, 0);
    EXPECT_EQ(SysInfo::decodeProductKey(zeros.data(), zeros.size()), "BBBBB-BBBBB-BBBBB-BBBBB-BBBBB");

    // The new-format bit forces "N" at the start of the second group and is not a key digit.
    std::vector<uint8_t> flagged(77, 0);
    // Byte 66 is the top byte of the number. 25 digits in base 24 stay below 2^115, so they never
    // reach this bit.
    flagged[66] = 0x08;
    EXPECT_EQ(SysInfo::decodeProductKey(flagged.data(), flagged.size()),
              "BBBBB-NBBBB-BBBBB-BBBBB-BBBBB");

    std::vector<uint8_t> encoded = encodeProductId("FCKGWRHQQ2YXRKT8TG6W2B7Q8", 164);
    EXPECT_EQ(SysInfo::decodeProductKey(encoded.data(), encoded.size()),
              "FCKGW-RHQQ2-YXRKT-8TG6W-2B7Q8");

    // Bytes 52 to 66 survive the cut to 76, so the empty result comes from the length check, not
    // from lost digits.
    std::vector<uint8_t> short_id = encodeProductId("FCKGWRHQQ2YXRKT8TG6W2B7Q8", 77);
    short_id.resize(76);
    EXPECT_EQ(SysInfo::decodeProductKey(short_id.data(), short_id.size()), "");
    EXPECT_EQ(SysInfo::decodeProductKey(nullptr, 100), "");
}

TEST(SysInfoTest, OperatingSystemNameFromOsRelease)
{
    ScopedTempDir dir;
    writeFile(dir.path() / "usr/lib/os-release", "NAME=\"Fallback\"\n");
    EXPECT_EQ(SysInfo::operatingSystemName(dir.path()), "Fallback");

    // The fallback file is still there, so this shows that etc wins over usr/lib and PRETTY_NAME
    // over NAME.
    writeFile(dir.path() / "etc/os-release",
              "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
              "ID=debian\n");
    EXPECT_EQ(SysInfo::operatingSystemName(dir.path()), "Debian GNU/Linux 12 (bookworm)");

    // Without PRETTY_NAME the single-quoted NAME is used, and the byte that is not valid UTF-8
    // becomes U+FFFD (EF BF BD).
    writeFile(dir.path() / "etc/os-release", "NAME='Bad \xFF name'\n");
    EXPECT_EQ(SysInfo::operatingSystemName(dir.path()), "Bad \xEF\xBF\xBD name");

    ScopedTempDir empty;
    EXPECT_EQ(SysInfo::operatingSystemName(empty.path()), "");
}

TEST(SysInfoTest, InstallDate)
{
    ScopedTempDir dir;
    std::filesystem::create_directories(dir.path() / "var/log/installer");
    // The file clock may count from another epoch than 1970, hence the conversion.
    const std::filesystem::file_time_type when = std::filesystem::file_time_type::clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(1600000000)));
    std::filesystem::last_write_time(dir.path() / "var/log/installer", when);
    EXPECT_EQ(SysInfo::operatingSystemInstallDate(dir.path()), 1600000000u);

    // This machine knows its date one way or another.
    EXPECT_GT(SysInfo::operatingSystemInstallDate(), 0u);
}

TEST(SysInfoTest, ComputerDomainAndWorkgroup)
{
    ScopedTempDir dir;
    EXPECT_EQ(SysInfo::computerDomain(dir.path(), "host"), "");
    EXPECT_EQ(SysInfo::computerDomain(dir.path(), "host.corp.example"), "corp.example");

    // The "search" line is passed over and the final dot of the domain is removed.
    writeFile(dir.path() / "etc/resolv.conf", "search lan\ndomain office.example.\n");
    EXPECT_EQ(SysInfo::computerDomain(dir.path(), "host"), "office.example");

    // The hosts file wins over the resolv.conf written above. The commented line and the line of
    // another host must not match.
    writeFile(dir.path() / "etc/hosts",
              "127.0.0.1 localhost\n# 10.0.0.1 host.commented.example host\n"
              "10.0.0.2 other.lan.example other\n127.0.1.1 host.lan.example host\n");
    EXPECT_EQ(SysInfo::computerDomain(dir.path(), "host"), "lan.example");

    EXPECT_EQ(SysInfo::computerWorkgroup(dir.path()), "");
    // Only the key in [global] counts; the later one in [homes] must not replace it.
    writeFile(dir.path() / "etc/samba/smb.conf",
              "[global]\n  ; workgroup = COMMENTED\n   workgroup = OFFICE \n[homes]\nworkgroup = NO\n");
    EXPECT_EQ(SysInfo::computerWorkgroup(dir.path()), "OFFICE");
}

TEST(SysInfoTest, ProcessorTopologyFromSysfs)
{
    ScopedTempDir dir;
    const std::filesystem::path cpu = dir.path() / "sys/devices/system/cpu";
    // Two packages, two cores each, two threads per core; cpu8 is offline (no topology).
    for (int i = 0; i < 8; ++i)
    {
        const std::filesystem::path topology = cpu / ("cpu" + std::to_string(i)) / "topology";
        writeFile(topology / "physical_package_id", std::to_string(i / 4) + "\n");
        // Core numbers repeat in each package: cpu5 is package 1, core 0, and cpu1 is package 0,
        // core 0. Cores must be counted by both numbers, since the core number alone would give 2
        // instead of 4.
        writeFile(topology / "core_id", std::to_string((i / 2) % 2) + "\n");
    }
    std::filesystem::create_directories(cpu / "cpu8");
    // The name begins with "cpu" but has no number, so it must not count as a processor.
    std::filesystem::create_directories(cpu / "cpufreq");
    writeFile(cpu / "online", "0-7\n");

    EXPECT_EQ(SysInfo::countProcessors(SysInfo::kRelationProcessorPackage, dir.path()), 2);
    EXPECT_EQ(SysInfo::countProcessors(SysInfo::kRelationProcessorCore, dir.path()), 4);
    EXPECT_EQ(SysInfo::countProcessors(2, dir.path()), 0);
    EXPECT_EQ(SysInfo::countLogicalProcessors(dir.path()), 8);

    // 4 + 1 + 2 processors. The cpu folders are unchanged, so the count follows this list and not
    // the folders.
    writeFile(cpu / "online", "0-3,6,9-10\n");
    EXPECT_EQ(SysInfo::countLogicalProcessors(dir.path()), 7);

    ScopedTempDir empty;
    EXPECT_EQ(SysInfo::countProcessors(SysInfo::kRelationProcessorCore, empty.path()), 0);
}

TEST(SysInfoTest, RealHost)
{
    EXPECT_FALSE(SysInfo::operatingSystemName().empty());
    EXPECT_FALSE(SysInfo::operatingSystemVersion().empty());
#if defined(__x86_64__)
    EXPECT_EQ(SysInfo::operatingSystemArchitecture(), "AMD64");
#endif
    EXPECT_EQ(SysInfo::operatingSystemKey(), "");
    EXPECT_GT(SysInfo::uptime(), 0);
    EXPECT_FALSE(SysInfo::computerName().empty());
    EXPECT_EQ(SysInfo::computerName().find('.'), std::string::npos);
    EXPECT_GE(SysInfo::countProcessors(SysInfo::kRelationProcessorPackage), 1);
    // A package has at least one core and a core at least one logical processor, which orders the
    // three counts.
    EXPECT_GE(SysInfo::countProcessors(SysInfo::kRelationProcessorCore),
              SysInfo::countProcessors(SysInfo::kRelationProcessorPackage));
    EXPECT_GE(SysInfo::countLogicalProcessors(),
              SysInfo::countProcessors(SysInfo::kRelationProcessorCore));
}

} // namespace base
