#include "base/sys_info.h"

#include "base/files/sysfs_util.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

#include <cstring>
#include <optional>
#include <vector>
#include <set>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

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

// The kernel's version numbers: the leading "N.N.N" of the release text.
std::string kernelVersionNumbers(std::string_view release)
{
    std::string numbers;
    int groups = 0;
    size_t i = 0;
    while (i < release.size() && groups < 4)
    {
        size_t end = i;
        while (end < release.size() && release[end] >= '0' && release[end] <= '9')
            ++end;
        if (end == i)
            break;
        if (!numbers.empty())
            numbers.push_back('.');
        numbers.append(release.substr(i, end - i));
        ++groups;
        if (end >= release.size() || release[end] != '.')
            break;
        i = end + 1;
    }
    return numbers;
}

template <typename Callback>
void forEachLine(std::string_view text, Callback callback)
{
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        const size_t comment = line.find('#');
        if (comment != std::string_view::npos)
            line = line.substr(0, comment);
        callback(line);
        pos = end + 1;
    }
}

} // namespace

// static
std::string SysInfo::operatingSystemName(const std::filesystem::path& root)
{
    std::optional<std::string> text = readFileToString(underRoot(root, "/etc/os-release"), 65536);
    if (!text)
        text = readFileToString(underRoot(root, "/usr/lib/os-release"), 65536);
    if (!text)
    {
        LOG(WARNING) << "Unable to read os-release";
        return std::string();
    }

    std::string name = shellAssignmentValue(*text, "PRETTY_NAME");
    if (name.empty())
        name = shellAssignmentValue(*text, "NAME");
    return toValidUtf8(name);
}

// static
std::string SysInfo::operatingSystemVersion()
{
    struct utsname info;
    if (uname(&info) != 0)
    {
        PLOG(WARNING) << "uname failed";
        return std::string();
    }
    return kernelVersionNumbers(info.release);
}

// static
std::string SysInfo::operatingSystemArchitecture()
{
    struct utsname info;
    if (uname(&info) != 0)
    {
        PLOG(WARNING) << "uname failed";
        return std::string();
    }

    const std::string_view machine(info.machine);
    if (machine == "x86_64")
        return "AMD64";
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686")
        return "X86";
    if (machine == "ia64")
        return "IA64";
    if (startsWith(machine, "arm"))
        return "ARM";
    return std::string();
}

// static
uint64_t SysInfo::operatingSystemInstallDate(const std::filesystem::path& root)
{
    struct stat info;
    if (stat(underRoot(root, "/var/log/installer").c_str(), &info) == 0 && info.st_mtime > 0)
        return static_cast<uint64_t>(info.st_mtime);

    struct statx extended;
    if (statx(AT_FDCWD, root.c_str(), 0, STATX_BTIME, &extended) == 0 &&
        (extended.stx_mask & STATX_BTIME) && extended.stx_btime.tv_sec > 0)
    {
        return static_cast<uint64_t>(extended.stx_btime.tv_sec);
    }

    // The file list of the package every Debian system starts with.
    if (stat(underRoot(root, "/var/lib/dpkg/info/base-files.list").c_str(), &info) == 0 &&
        info.st_mtime > 0)
    {
        return static_cast<uint64_t>(info.st_mtime);
    }
    return 0;
}

// static
std::string SysInfo::operatingSystemKey()
{
    return std::string();
}

// static
std::string SysInfo::decodeProductKey(uint8_t* data, size_t length)
{
    static constexpr char kAlphabet[] = "BCDFGHJKMPQRTVWXY2346789";
    static constexpr size_t kKeyStart = 52;
    static constexpr size_t kKeyEnd = 66;

    if (!data || length < 77)
        return std::string();

    const bool new_format = (data[kKeyEnd] & 0x08) != 0;
    data[kKeyEnd] &= static_cast<uint8_t>(~0x08);

    // The digits come out least significant first; each is put in front of the others.
    char digits[25];
    for (int i = 24; i >= 0; --i)
    {
        uint32_t remainder = 0;
        for (size_t j = kKeyEnd + 1; j-- > kKeyStart;)
        {
            const uint32_t value = remainder * 256 + data[j];
            data[j] = static_cast<uint8_t>(value / 24);
            remainder = value % 24;
        }
        digits[i] = kAlphabet[remainder];
    }

    std::string text(digits, sizeof(digits));
    if (new_format)
        text = text.substr(1, 5) + 'N' + text.substr(6);

    std::string key;
    key.reserve(29);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (i != 0 && i % 5 == 0)
            key.push_back('-');
        key.push_back(text[i]);
    }
    return key;
}

// static
int64_t SysInfo::uptime()
{
    struct timespec now;
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
    {
        PLOG(WARNING) << "clock_gettime failed";
        return 0;
    }
    return static_cast<int64_t>(now.tv_sec);
}

// static
std::string SysInfo::computerName()
{
    char buffer[256] = {};
    if (gethostname(buffer, sizeof(buffer) - 1) != 0)
    {
        PLOG(WARNING) << "gethostname failed";
        return std::string();
    }
    std::string_view name(buffer);
    return toValidUtf8(name.substr(0, name.find('.')));
}

// static
std::string SysInfo::computerDomain(const std::filesystem::path& root)
{
    char buffer[256] = {};
    if (gethostname(buffer, sizeof(buffer) - 1) != 0)
    {
        PLOG(WARNING) << "gethostname failed";
        return std::string();
    }
    return computerDomain(root, buffer);
}

// static
std::string SysInfo::computerDomain(const std::filesystem::path& root, std::string_view host_name)
{
    const size_t dot = host_name.find('.');
    if (dot != std::string_view::npos)
        return toValidUtf8(host_name.substr(dot + 1));

    std::string domain;
    if (!host_name.empty())
    {
        const std::string prefix = std::string(host_name) + '.';
        std::optional<std::string> hosts = readFileToString(underRoot(root, "/etc/hosts"), 1 << 20);
        if (hosts)
        {
            forEachLine(*hosts, [&](std::string_view line)
            {
                if (!domain.empty())
                    return;
                std::vector<std::string_view> tokens = splitAtSpacesAndTabs(line);
                if (tokens.size() < 2)
                    return;
                bool names_host = false;
                std::string_view full_name;
                for (size_t i = 1; i < tokens.size(); ++i)
                {
                    if (tokens[i] == host_name)
                        names_host = true;
                    else if (startsWith(tokens[i], prefix) && tokens[i].size() > prefix.size())
                        full_name = tokens[i];
                }
                if (!full_name.empty() && (names_host || tokens[1] == full_name))
                    domain = std::string(full_name.substr(prefix.size()));
            });
        }
    }

    if (domain.empty())
    {
        std::optional<std::string> resolv =
            readFileToString(underRoot(root, "/etc/resolv.conf"), 1 << 20);
        if (resolv)
        {
            forEachLine(*resolv, [&](std::string_view line)
            {
                std::vector<std::string_view> tokens = splitAtSpacesAndTabs(line);
                if (tokens.size() >= 2 && tokens[0] == "domain")
                    domain = std::string(tokens[1]);
            });
        }
    }

    while (!domain.empty() && domain.back() == '.')
        domain.pop_back();
    return toValidUtf8(domain);
}

// static
std::string SysInfo::computerWorkgroup(const std::filesystem::path& root)
{
    std::optional<std::string> config = readFileToString(underRoot(root, "/etc/samba/smb.conf"), 1 << 20);
    if (!config)
        return std::string();

    std::string workgroup;
    bool in_global = false;
    forEachLine(*config, [&](std::string_view line)
    {
        const size_t semicolon = line.find(';');
        if (semicolon != std::string_view::npos)
            line = line.substr(0, semicolon);
        line = trimWhitespaceASCII(line);
        if (line.empty())
            return;
        if (line.front() == '[')
        {
            in_global = toLowerASCII(line) == "[global]";
            return;
        }
        const size_t equals = line.find('=');
        if (!in_global || equals == std::string_view::npos)
            return;
        if (toLowerASCII(trimWhitespaceASCII(line.substr(0, equals))) == "workgroup")
            workgroup = std::string(trimWhitespaceASCII(line.substr(equals + 1)));
    });
    return toValidUtf8(workgroup);
}

// static
int SysInfo::countProcessors(int relationship, const std::filesystem::path& root)
{
    if (relationship != kRelationProcessorCore && relationship != kRelationProcessorPackage)
        return 0;

    const std::filesystem::path cpu_dir = underRoot(root, "/sys/devices/system/cpu");
    std::set<std::pair<int64_t, int64_t>> seen;
    for (const std::string& name : listDirectory(cpu_dir))
    {
        if (name.size() < 4 || !startsWith(name, "cpu") ||
            name.find_first_not_of("0123456789", 3) != std::string::npos)
        {
            continue;
        }
        const std::filesystem::path topology = cpu_dir / name / "topology";
        std::optional<int64_t> package = readSysfsNumber(topology / "physical_package_id");
        if (!package)
            continue;
        int64_t core = 0;
        if (relationship == kRelationProcessorCore)
        {
            std::optional<int64_t> core_id = readSysfsNumber(topology / "core_id");
            if (!core_id)
                continue;
            core = *core_id;
        }
        seen.emplace(*package, core);
    }
    return static_cast<int>(seen.size());
}

// static
int SysInfo::countLogicalProcessors(const std::filesystem::path& root)
{
    // A list of ranges such as "0-3,6,8-9".
    const std::string online = readSysfsString(underRoot(root, "/sys/devices/system/cpu/online"));
    int count = 0;
    size_t pos = 0;
    while (pos < online.size())
    {
        size_t end = online.find(',', pos);
        if (end == std::string::npos)
            end = online.size();
        const std::string range = online.substr(pos, end - pos);
        pos = end + 1;

        const size_t dash = range.find('-');
        int first = 0;
        int last = 0;
        if (!stringToInt(range.substr(0, dash), &first))
            continue;
        if (dash == std::string::npos)
            last = first;
        else if (!stringToInt(range.substr(dash + 1), &last))
            continue;
        if (first >= 0 && last >= first)
            count += last - first + 1;
    }

    if (count == 0 && root == "/")
        count = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    return count < 0 ? 0 : count;
}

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
