/*
 * Checks how descriptor texts are parsed and what the results mean on Unix. Each text goes through
 * convertSddlToSd(), and the descriptor is then judged in two ways: as file mode bits and as a yes
 * or no for a given account. Both must tell the same story, so the tables pair them. The last test
 * covers the process umask, which is state shared by the whole test program.
 */
#include "base/win/security_helpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace base::win {

namespace {

constexpr uid_t kUser = 1000;
constexpr uid_t kOther = 1001;

TEST(SecurityHelpersTest, MalformedTextGivesEmptyDescriptor)
{
    // Each text breaks a rule of the grammar: "O:SYO:SY" names the owner twice, "D:(A;;GA;;SY)"
    // has five fields instead of six, and "S:(ML;;NX;;;SY)" labels with an account that is no
    // integrity level.
    const std::u16string cases[] = {
        u"", u"X:SY", u"O:", u"O:QQ", u"O:SYO:SY", u"D:(A;;GA;;;SY", u"D:(A;;GA;;SY)",
        u"D:(Z;;GA;;;SY)", u"D:(A;;ZZ;;;SY)", u"D:(A;XX;GA;;;SY)", u"D:(A;;0xZ;;;SY)",
        u"D:(A;;GA;guid;;SY)", u"S:(A;;GA;;;SY)", u"S:(ML;;NX;;;SY)", u"D:(A;;GA;;;ME)",
        u"D:Q(A;;GA;;;SY)", u"O:S-1-", u"O:S-1-5-x",
    };
    for (const std::u16string& text : cases)
        EXPECT_FALSE(convertSddlToSd(text).isValid()) << std::string(text.begin(), text.end());
}

TEST(SecurityHelpersTest, ReadsTheServiceDescriptor)
{
    const ScopedSd sd = convertSddlToSd(u"O:SYG:SYD:(A;;0x3;;;SY)(A;;0x3;;;LS)S:(ML;;NX;;;ME)");
    // ASSERT rather than EXPECT where later lines dereference the optional or index the lists.
    ASSERT_TRUE(sd.isValid());
    ASSERT_TRUE(sd.owner().has_value());
    EXPECT_EQ(sd.owner()->kind, Sid::Kind::SYSTEM);
    EXPECT_EQ(sd.group()->kind, Sid::Kind::SYSTEM);
    ASSERT_EQ(sd.dacl().size(), 2u);
    EXPECT_EQ(sd.dacl()[0].mask, 0x3u);
    EXPECT_EQ(sd.dacl()[1].sid.kind, Sid::Kind::LOCAL_SERVICE);
    ASSERT_EQ(sd.sacl().size(), 1u);
    EXPECT_EQ(sd.sacl()[0].type, Ace::Type::MANDATORY_LABEL);
    EXPECT_EQ(sd.sacl()[0].sid.id, 0x2000u);
    EXPECT_EQ(sd.sacl()[0].mask, 0x4u);

    // Root only: rw for the owner, nothing for anyone else.
    EXPECT_EQ(fileModeFromSd(sd, 0, 0), 0600u);
    EXPECT_TRUE(isAccessAllowed(sd, 0, 0, ACCESS_READ | ACCESS_WRITE));
    EXPECT_FALSE(isAccessAllowed(sd, kUser, 0, ACCESS_READ));
}

TEST(SecurityHelpersTest, ModesAndPeerChecks)
{
    const std::string user = userSidString(kUser);
    EXPECT_EQ(user, "S-1-22-1-1000");

    // Worked rows: FR for everyone gives 4 and FW adds 2 for the owner, hence 0644. A deny of GW
    // ahead of GA leaves 7 - 2 = 5, hence 0555. "D:" is a list without entries and grants nothing,
    // unlike no list at all.
    const struct
    {
        std::string sddl;
        mode_t mode;            // For an object of kUser, group 100.
        bool user_reads_writes;
        bool other_reads_writes;
        bool root_reads_writes;
    } cases[] = {
        // The channel descriptor: the process user and every authenticated user.
        { "O:" + user + "G:" + user + "D:(A;;GA;;;" + user + ")(A;;GA;;;AU)", 0777, true, true, true },
        { "O:" + user + "D:(A;;GA;;;" + user + ")", 0700, true, false, false },
        { "D:(A;;GA;;;OW)(A;;GR;;;S-1-22-2-100)", 0740, true, false, false },
        { "D:(A;;FR;;;WD)(A;;FW;;;" + user + ")", 0644, true, false, false },
        { "D:(D;;GW;;;WD)(A;;GA;;;WD)", 0555, false, false, false },
        { "D:(A;;GA;;;BA)(A;;GRGW;;;" + user + ")", 0600, true, false, true },
        { "D:", 0000, false, false, false },
        { "O:SY", 0777, true, true, true },  // No access list: open to all.
    };
    for (const auto& c : cases)
    {
        const ScopedSd sd = convertSddlToSd(std::u16string(c.sddl.begin(), c.sddl.end()));
        ASSERT_TRUE(sd.isValid()) << c.sddl;
        EXPECT_EQ(fileModeFromSd(sd, kUser, 100), c.mode) << c.sddl;
        const uint32_t rw = ACCESS_READ | ACCESS_WRITE;
        EXPECT_EQ(isAccessAllowed(sd, kUser, kUser, rw), c.user_reads_writes) << c.sddl;
        EXPECT_EQ(isAccessAllowed(sd, kOther, kUser, rw), c.other_reads_writes) << c.sddl;
        // Root gets no bypass: the row that names just the user refuses it.
        EXPECT_EQ(isAccessAllowed(sd, 0, kUser, rw), c.root_reads_writes) << c.sddl;
    }
}

TEST(SecurityHelpersTest, ServiceSecurityKeepsNewFilesPrivate)
{
    // umask() can be read only by setting it, so the last call both fetches the result and
    // restores the saved value.
    const mode_t saved = umask(022);
    EXPECT_TRUE(initializeComSecurity());
    EXPECT_EQ(umask(saved), 077u);
}

} // namespace

} // namespace base::win
