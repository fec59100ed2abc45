#ifndef BASE_WIN_OS_INFO_H
#define BASE_WIN_OS_INFO_H

#include "base/version.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace base::win {

// Facts about the running system that other code branches on. On a Linux host the release is
// VERSION_NEWER (no Windows release applies), the numbers are the kernel's and the architecture
// is the machine's. The mapping rules of the Windows numbers stay available for the peers that
// report them.
class OSInfo
{
public:
    enum Version
    {
        VERSION_OLDER = 0,
        VERSION_XP = 1,
        VERSION_SERVER_2003 = 2,
        VERSION_VISTA = 3,
        VERSION_WIN7 = 4,
        VERSION_WIN8 = 5,
        VERSION_WIN8_1 = 6,
        VERSION_WIN10 = 7,
        VERSION_WIN10_1511 = 8,
        VERSION_WIN10_1607 = 9,
        VERSION_WIN10_1703 = 10,
        VERSION_WIN10_1709 = 11,
        VERSION_WIN10_1803 = 12,
        VERSION_NEWER = 13
    };

    enum WindowsArchitecture
    {
        ARCH_X86 = 0,
        ARCH_X64 = 1,
        ARCH_IA64 = 2,
        ARCH_ARM = 3,
        ARCH_OTHER = 4
    };

    enum Edition
    {
        EDITION_HOME = 0,
        EDITION_PRO = 1,
        EDITION_SERVER = 2,
        EDITION_ENTERPRISE = 3,
        EDITION_EDUCATION = 4
    };

    enum WOW64Status
    {
        WOW64_DISABLED = 0,
        WOW64_ENABLED = 1,
        WOW64_UNKNOWN = 2
    };

    struct VersionNumber
    {
        uint32_t major = 0;
        uint32_t minor = 0;
        uint32_t build = 0;
        uint32_t patch = 0;
    };

    struct ServicePack
    {
        uint16_t major = 0;
        uint16_t minor = 0;
    };

    // Windows product types and suite bits used by the edition rules.
    static constexpr uint8_t kNtWorkstation = 1;
    static constexpr uint16_t kSuitePersonal = 0x0200;
    static constexpr uint16_t kSuiteWhServer = 0x8000;

    // The process-wide instance, made on first use and never destroyed.
    static const OSInfo& instance();

    // The kernel's version (major, minor, patch), read once per process.
    static const base::Version& kernel32BaseVersion();

    // The release of Windows numbers |major|.|minor| build |build|.
    static Version releaseFor(uint32_t major, uint32_t minor, uint32_t build);
    // The edition of Windows numbers with the given suite mask, product type (workstation or not)
    // and GetProductInfo type.
    static Edition editionFor(uint32_t major, uint32_t minor, uint16_t suite_mask,
                              uint8_t product_type, uint32_t product_info,
                              WindowsArchitecture architecture);
    // The architecture of a uname machine text ("x86_64" gives ARCH_X64).
    static WindowsArchitecture architectureFromMachine(std::string_view machine);

    Version version() const { return version_; }
    const VersionNumber& versionNumber() const { return version_number_; }
    Edition edition() const { return edition_; }
    const ServicePack& servicePack() const { return service_pack_; }
    const std::string& servicePackStr() const { return service_pack_str_; }
    WindowsArchitecture architecture() const { return architecture_; }
    int processors() const { return processors_; }
    size_t allocationGranularity() const { return allocation_granularity_; }
    WOW64Status wow64Status() const { return wow64_status_; }
    const std::string& processorModelName() const { return processor_model_name_; }

private:
    OSInfo();

    Version version_ = VERSION_NEWER;
    VersionNumber version_number_;
    Edition edition_ = EDITION_HOME;
    ServicePack service_pack_;
    std::string service_pack_str_;
    WindowsArchitecture architecture_ = ARCH_OTHER;
    int processors_ = 0;
    size_t allocation_granularity_ = 0;
    WOW64Status wow64_status_ = WOW64_UNKNOWN;
    std::string processor_model_name_;

    OSInfo(const OSInfo&) = delete;
    OSInfo& operator=(const OSInfo&) = delete;
};

} // namespace base::win

#endif // BASE_WIN_OS_INFO_H
