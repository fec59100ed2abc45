/*
 * Checks the Windows number rules with tables and the host's facts with loose conditions. The
 * tables hold rows on both sides of several limits, plus numbers that no specific rule covers, to
 * pin down the fallbacks. A failed row is reported with its numbers and the loop goes on to the
 * next. The host test asks for plausible values, since the real ones differ between machines.
 */
#include "base/win/os_info.h"

#include <gtest/gtest.h>

namespace base::win {

// Pairs such as 10585 and 10586 show that a limit belongs to the later release. 5.3 and 6.4 check
// that higher minors share the last result of their major, and 7.0 and 9.9 that majors between 6
// and 10 count as newer.
TEST(OSInfoTest, ReleaseTable)
{
    struct { uint32_t major, minor, build; OSInfo::Version release; } const cases[] = {
        { 4, 0, 1381, OSInfo::VERSION_OLDER },
        { 5, 0, 2195, OSInfo::VERSION_OLDER },
        { 5, 1, 2600, OSInfo::VERSION_XP },
        { 5, 2, 3790, OSInfo::VERSION_SERVER_2003 },
        { 5, 3, 0, OSInfo::VERSION_SERVER_2003 },
        { 6, 0, 6002, OSInfo::VERSION_VISTA },
        { 6, 1, 7601, OSInfo::VERSION_WIN7 },
        { 6, 2, 9200, OSInfo::VERSION_WIN8 },
        { 6, 3, 9600, OSInfo::VERSION_WIN8_1 },
        { 6, 4, 9841, OSInfo::VERSION_WIN8_1 },
        { 10, 0, 10240, OSInfo::VERSION_WIN10 },
        { 10, 0, 10585, OSInfo::VERSION_WIN10 },
        { 10, 0, 10586, OSInfo::VERSION_WIN10_1511 },
        { 10, 0, 14392, OSInfo::VERSION_WIN10_1511 },
        { 10, 0, 14393, OSInfo::VERSION_WIN10_1607 },
        { 10, 0, 15063, OSInfo::VERSION_WIN10_1703 },
        { 10, 0, 16298, OSInfo::VERSION_WIN10_1703 },
        { 10, 0, 16299, OSInfo::VERSION_WIN10_1709 },
        { 10, 0, 17134, OSInfo::VERSION_WIN10_1803 },
        { 10, 0, 22631, OSInfo::VERSION_WIN10_1803 },
        { 7, 0, 0, OSInfo::VERSION_NEWER },
        { 9, 9, 0, OSInfo::VERSION_NEWER },
        { 11, 0, 0, OSInfo::VERSION_NEWER },
    };

    for (const auto& test : cases)
    {
        EXPECT_EQ(OSInfo::releaseFor(test.major, test.minor, test.build), test.release)
            << test.major << "." << test.minor << " build " << test.build;
    }
}

TEST(OSInfoTest, EditionRules)
{
    using A = OSInfo::WindowsArchitecture;
    // The two 5.2 workstation rows differ only in architecture, which alone turns EDITION_PRO into
    // EDITION_SERVER. Product type 4 means EDITION_ENTERPRISE under 10.0, but the rows for 5.0 and
    // 11.0 expect EDITION_HOME, because the type is not consulted for those majors. Types 11 and
    // 101 are in no list and take the default.
    struct { uint32_t major, minor; uint16_t suite; uint8_t type; uint32_t info; A arch;
             OSInfo::Edition edition; } const cases[] = {
        { 5, 1, OSInfo::kSuitePersonal, 1, 0, OSInfo::ARCH_X86, OSInfo::EDITION_HOME },
        { 5, 1, 0, 1, 0, OSInfo::ARCH_X86, OSInfo::EDITION_PRO },
        { 5, 2, 0, OSInfo::kNtWorkstation, 0, OSInfo::ARCH_X64, OSInfo::EDITION_PRO },
        { 5, 2, 0, OSInfo::kNtWorkstation, 0, OSInfo::ARCH_X86, OSInfo::EDITION_SERVER },
        { 5, 2, OSInfo::kSuiteWhServer, 3, 0, OSInfo::ARCH_X86, OSInfo::EDITION_HOME },
        { 6, 1, 0, 1, 1, OSInfo::ARCH_X64, OSInfo::EDITION_PRO },
        { 10, 0, 0, 1, 48, OSInfo::ARCH_X64, OSInfo::EDITION_PRO },
        { 10, 0, 0, 1, 4, OSInfo::ARCH_X64, OSInfo::EDITION_ENTERPRISE },
        { 10, 0, 0, 1, 130, OSInfo::ARCH_X64, OSInfo::EDITION_ENTERPRISE },
        { 6, 3, 0, 3, 7, OSInfo::ARCH_X64, OSInfo::EDITION_SERVER },
        { 6, 3, 0, 3, 25, OSInfo::ARCH_X64, OSInfo::EDITION_SERVER },
        { 6, 3, 0, 3, 11, OSInfo::ARCH_X64, OSInfo::EDITION_HOME },
        { 10, 0, 0, 1, 121, OSInfo::ARCH_X64, OSInfo::EDITION_EDUCATION },
        { 10, 0, 0, 1, 101, OSInfo::ARCH_X64, OSInfo::EDITION_HOME },
        { 5, 0, 0, 1, 4, OSInfo::ARCH_X86, OSInfo::EDITION_HOME },
        { 11, 0, 0, 1, 4, OSInfo::ARCH_X64, OSInfo::EDITION_HOME },
    };

    for (const auto& test : cases)
    {
        // The message leaves out suite and architecture, so the 5.2 rows all print "5.2 type 0";
        // tell them apart by the expected edition.
        EXPECT_EQ(OSInfo::editionFor(test.major, test.minor, test.suite, test.type, test.info,
                                     test.arch),
                  test.edition)
            << test.major << "." << test.minor << " type " << test.info;
    }
}

// Covers the exact names, the "arm" prefix and the fallback, which an empty text reaches too.
TEST(OSInfoTest, ArchitectureFromMachine)
{
    EXPECT_EQ(OSInfo::architectureFromMachine("x86_64"), OSInfo::ARCH_X64);
    EXPECT_EQ(OSInfo::architectureFromMachine("i686"), OSInfo::ARCH_X86);
    EXPECT_EQ(OSInfo::architectureFromMachine("ia64"), OSInfo::ARCH_IA64);
    EXPECT_EQ(OSInfo::architectureFromMachine("armv7l"), OSInfo::ARCH_ARM);
    EXPECT_EQ(OSInfo::architectureFromMachine("aarch64"), OSInfo::ARCH_OTHER);
    EXPECT_EQ(OSInfo::architectureFromMachine(""), OSInfo::ARCH_OTHER);
}

TEST(OSInfoTest, RealHost)
{
    const OSInfo& info = OSInfo::instance();
    // Equal addresses show that repeated calls share one instance.
    EXPECT_EQ(&info, &OSInfo::instance());
    EXPECT_EQ(info.version(), OSInfo::VERSION_NEWER);
    EXPECT_GT(info.versionNumber().major, 0u);
    // 0 is what the constructor stores when sysconf() fails, so this check and the next also cover
    // those calls.
    EXPECT_GT(info.processors(), 0);
    EXPECT_GT(info.allocationGranularity(), 0u);
    // The unknown status survives only a failed uname(), so this confirms that the call succeeded.
    EXPECT_NE(info.wow64Status(), OSInfo::WOW64_UNKNOWN);
    // An ASSERT, because the next line indexes the components and needs a valid version.
    ASSERT_TRUE(OSInfo::kernel32BaseVersion().isValid());
    // Both sides derive from the same stored numbers, so they agree on any kernel.
    EXPECT_EQ(OSInfo::kernel32BaseVersion().components()[0], info.versionNumber().major);
}

} // namespace base::win
