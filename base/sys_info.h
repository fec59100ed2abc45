#ifndef BASE_SYS_INFO_H
#define BASE_SYS_INFO_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace base {

// Facts about the computer. The processor's brand and maker come from the CPUID instruction; the
// rest from the kernel (uname, clocks, sysfs) and the system's files. The operations that read
// files take the root folder they read under ("/" on a real host, a fixture tree in tests).
// Every failure gives an empty text or 0.
class SysInfo
{
public:
    // Relationship values of countProcessors().
    static constexpr int kRelationProcessorCore = 0;
    static constexpr int kRelationProcessorPackage = 3;

    // The distribution's name ("Debian GNU/Linux 12 (bookworm)") from os-release.
    static std::string operatingSystemName(const std::filesystem::path& root = "/");
    // The kernel's version numbers ("6.1.0"), from uname.
    static std::string operatingSystemVersion();
    // "X86", "AMD64", "IA64", "ARM" or empty, from the machine uname reports.
    static std::string operatingSystemArchitecture();
    // When the system was installed, in seconds since 1970: the Debian installer's log folder, else
    // the birth time of the root folder, else the file list of the base-files package; 0 when none
    // is known.
    static uint64_t operatingSystemInstallDate(const std::filesystem::path& root = "/");
    // Linux keeps no product key: always empty.
    static std::string operatingSystemKey();

    // The product key text (five groups of five characters) encoded in a binary product ID, or
    // empty when |data| is shorter than 77 bytes. |data| is changed in place.
    static std::string decodeProductKey(uint8_t* data, size_t length);

    // Seconds since the system started, suspended time included.
    static int64_t uptime();

    // The host name up to its first dot.
    static std::string computerName();
    // The DNS domain: the domain part of the host's full name in /etc/hosts, else the "domain" of
    // resolv.conf; empty outside a domain.
    static std::string computerDomain(const std::filesystem::path& root = "/");
    // The same for a given host name.
    static std::string computerDomain(const std::filesystem::path& root, std::string_view host_name);
    // The Samba workgroup, where Samba is configured; empty otherwise.
    static std::string computerWorkgroup(const std::filesystem::path& root = "/");

    // The number of processor packages (relationship 3) or cores (relationship 0) of the CPU
    // topology in sysfs; 0 for another relationship or when the topology cannot be read.
    static int countProcessors(int relationship, const std::filesystem::path& root = "/");
    // The number of online logical processors.
    static int countLogicalProcessors(const std::filesystem::path& root = "/");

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
