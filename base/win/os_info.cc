/*
 * Gathers facts about the Linux host once and, separately, maps Windows version numbers to
 * releases and editions by fixed rules. The constructor fills the shared instance from uname() and
 * sysconf(). releaseFor() and editionFor() depend on their arguments alone and are not applied to
 * the host, whose release and edition keep their defaults. architectureFromMachine() serves
 * callers and the constructor alike.
 */
#include "base/win/os_info.h"

#include "base/logging.h"
#include "base/strings/string_util.h"

#include <sys/utsname.h>
#include <unistd.h>

namespace base::win {

namespace {

// The leading numbers of a kernel release text ("6.1.0-18-amd64" gives 6, 1, 0).
OSInfo::VersionNumber kernelNumbers(std::string_view release)
{
    // Parts that are absent stay 0. Reading goes on only across a dot, so "6.1-rc2" gives 6, 1, 0,
    // and a text that starts with no digit gives three zeros.
    uint32_t numbers[3] = {};
    size_t index = 0;
    size_t i = 0;
    while (index < 3 && i < release.size() && release[i] >= '0' && release[i] <= '9')
    {
        uint32_t value = 0;
        while (i < release.size() && release[i] >= '0' && release[i] <= '9')
        {
            value = value * 10 + static_cast<uint32_t>(release[i] - '0');
            ++i;
        }
        numbers[index++] = value;
        if (i >= release.size() || release[i] != '.')
            break;
        ++i;
    }

    OSInfo::VersionNumber result;
    result.major = numbers[0];
    result.minor = numbers[1];
    result.build = numbers[2];
    return result;
}

} // namespace

// static
const OSInfo& OSInfo::instance()
{
    // A local static is initialized once even when threads race for it. The object is not deleted,
    // so references to it hold during process exit too.
    static const OSInfo* const info = new OSInfo();
    return *info;
}

// static
const base::Version& OSInfo::kernel32BaseVersion()
{
    static const base::Version version = []()
    {
        // The patch part is 0, since kernelNumbers() fills three parts: release "6.1.0-18-amd64"
        // becomes 6.1.0.0.
        const VersionNumber& number = instance().versionNumber();
        return base::Version(number.major, number.minor, number.build, number.patch);
    }();
    return version;
}

// static
OSInfo::Version OSInfo::releaseFor(uint32_t major, uint32_t minor, uint32_t build)
{
    if (major < 5 || (major == 5 && minor == 0))
        return VERSION_OLDER;
    // Minor 0 was handled above; 2 and higher share one result.
    if (major == 5)
        return minor == 1 ? VERSION_XP : VERSION_SERVER_2003;
    if (major == 6)
    {
        switch (minor)
        {
            case 0: return VERSION_VISTA;
            case 1: return VERSION_WIN7;
            case 2: return VERSION_WIN8;
            default: return VERSION_WIN8_1;
        }
    }
    if (major == 10)
    {
        // Each bound is the first build of the next release, so builds in between belong to the
        // earlier one: 10585 is still VERSION_WIN10, 10586 is VERSION_WIN10_1511. The tests must
        // stay in ascending order.
        if (build < 10586)
            return VERSION_WIN10;
        if (build < 14393)
            return VERSION_WIN10_1511;
        if (build < 15063)
            return VERSION_WIN10_1607;
        if (build < 16299)
            return VERSION_WIN10_1703;
        if (build < 17134)
            return VERSION_WIN10_1709;
        return VERSION_WIN10_1803;
    }
    // Reached by majors 7, 8 and 9 as well as those above 10.
    return VERSION_NEWER;
}

// static
OSInfo::Edition OSInfo::editionFor(uint32_t major, uint32_t minor, uint16_t suite_mask,
                                   uint8_t product_type, uint32_t product_info,
                                   WindowsArchitecture architecture)
{
    if (major == 5 && minor == 1)
        return (suite_mask & kSuitePersonal) ? EDITION_HOME : EDITION_PRO;

    if (major == 5 && minor == 2)
    {
        // Checked before the suite bit, so an x64 workstation is EDITION_PRO whatever its suite
        // mask. An x86 one falls through to the suite test.
        if (product_type == kNtWorkstation && architecture == ARCH_X64)
            return EDITION_PRO;
        if (!(suite_mask & kSuiteWhServer))
            return EDITION_SERVER;
        return EDITION_HOME;
    }

    if (major == 6 || major == 10)
    {
        // For these majors the product type number alone decides; suite mask and architecture play
        // no part.
        switch (product_info)
        {
            case 1: case 48:
                return EDITION_PRO;
            case 4: case 6: case 16: case 27: case 70: case 72: case 84:
            case 125: case 126: case 129: case 130:
                return EDITION_ENTERPRISE;
            case 7: case 8: case 9: case 10: case 12: case 13: case 14: case 15:
            case 17: case 18: case 25:
                return EDITION_SERVER;
            case 121: case 122:
                return EDITION_EDUCATION;
            default:
                return EDITION_HOME;
        }
    }

    return EDITION_HOME;
}

// static
OSInfo::WindowsArchitecture OSInfo::architectureFromMachine(std::string_view machine)
{
    if (machine == "x86_64")
        return ARCH_X64;
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686")
        return ARCH_X86;
    if (machine == "ia64")
        return ARCH_IA64;
    // A prefix test, unlike the exact names above: "armv7l" matches, "aarch64" does not.
    if (startsWith(machine, "arm"))
        return ARCH_ARM;
    return ARCH_OTHER;
}

OSInfo::OSInfo()
{
    struct utsname info;
    // If uname() fails, the version numbers stay 0, the architecture ARCH_OTHER and the WOW64
    // status unknown.
    if (uname(&info) == 0)
    {
        version_number_ = kernelNumbers(info.release);
        architecture_ = architectureFromMachine(info.machine);
        // A 32-bit process on a 64-bit kernel is the counterpart of WOW64.
        const bool kernel_is_64 = std::string_view(info.machine) == "x86_64";
        wow64_status_ = (sizeof(void*) == 4 && kernel_is_64) ? WOW64_ENABLED : WOW64_DISABLED;
    }
    else
    {
        PLOG(WARNING) << "uname failed";
    }

    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf() reports failure as -1, which becomes 0 here; cast to size_t below, it would turn
    // into a huge size.
    processors_ = processors > 0 ? static_cast<int>(processors) : 0;
    const long page_size = sysconf(_SC_PAGESIZE);
    allocation_granularity_ = page_size > 0 ? static_cast<size_t>(page_size) : 0;
}

} // namespace base::win
