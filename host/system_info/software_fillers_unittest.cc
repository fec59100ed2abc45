/*
 * Checks that event logs are paged newest first and that their records become the right report
 * fields, for a binary journal and for plain syslog text files. EventLogsTest writes one journal
 * per test, and its page() helper sends a log type, a start and a count straight to fillEventLogs,
 * so no category lookup is involved. The text test does the same over files it writes itself. Two
 * table tests call EventEnumerator directly for the page arithmetic and the choice of event type.
 * Expected totals, positions and times depend on the exact order in which SetUp appends entries.
 */
#include "host/system_info/system_info_fillers.h"

#include "base/files/scoped_temp_dir.h"
#include "base/win/event_enumerator.h"
#include "host/system_info/system_info_test_util.h"
#include "proto/system_info.pb.h"

#include <gtest/gtest.h>

namespace host {

namespace {

namespace si = proto::system_info;

// Builds one journal entry in export format. |fields| must end with a newline, so that the newline
// added here becomes the empty line that separates entries. Both clocks count microseconds: second
// 1700000000 gives a real time stamp of 1700000000000000, and the monotonic one grows in step with
// it under the one shared boot id.
std::string entry(int64_t second, const std::string& fields)
{
    return "__REALTIME_TIMESTAMP=" + std::to_string(second * 1000000) + "\n" +
           "__MONOTONIC_TIMESTAMP=" + std::to_string(second * 1000) + "\n" +
           "_BOOT_ID=0123456789abcdef0123456789abcdef\n" + fields + "\n";
}

// The journal of a fixture computer: 1200 daemon messages (the System log), a kernel message,
// three authentication messages (Security) and two user messages (Application), interleaved.
class EventLogsTest : public testing::Test
{
protected:
    // Every entry takes the next second, so file order is time order: System 1 to 600 get the
    // offsets 0 to 599, the four extra entries 600 to 603, System 601 to 1200 the offsets 604 to
    // 1203, and the last two 1204 and 1205.
    void SetUp() override
    {
        std::string text;
        int64_t second = 1700000000;
        for (int i = 1; i <= 1200; ++i)
        {
            text += entry(second++, "SYSLOG_FACILITY=3\nPRIORITY=" + std::to_string(i % 8) +
                          "\nSYSLOG_IDENTIFIER=daemon\nMESSAGE=System " + std::to_string(i) + "\n");
            if (i == 600)
            {
                // The kernel's entry has no facility field, so its transport has to place it in
                // the System log. The byte 0xFF is not valid UTF-8 and exercises the repair of
                // texts.
                text += entry(second++, "_TRANSPORT=kernel\nPRIORITY=4\nMESSAGE=kernel says \xFF\n");
                // This entry and the next carry no SYSLOG_IDENTIFIER, so their source has to come
                // from _COMM.
                text += entry(second++, "SYSLOG_FACILITY=10\nPRIORITY=5\n_COMM=sshd\nMESSAGE=Accepted key\n");
                text += entry(second++, "SYSLOG_FACILITY=4\nPRIORITY=4\n_COMM=login\nMESSAGE=Failed password\n");
                text += entry(second++, "SYSLOG_FACILITY=1\nPRIORITY=6\nSYSLOG_IDENTIFIER=app\nMESSAGE=first\n");
            }
        }
        text += entry(second++, "_TRANSPORT=audit\nPRIORITY=6\nMESSAGE=audit record\n");
        text += entry(second++, "SYSLOG_FACILITY=16\nPRIORITY=2\nSYSLOG_IDENTIFIER=app\nMESSAGE=second\n");
        // A fatal failure in SetUp makes the test framework skip the test body, so a missing
        // journal tool shows up here and not as wrong counts later.
        ASSERT_TRUE(test::writeJournal(dir_.path() / "var/log/journal", text));
    }

    // Calls the filler without going through createSystemInfo. |start| is the number of records to
    // skip from the newest one, not from the oldest.
    si::SystemInfo page(si::EventLogs::Type type, uint32_t start, uint32_t count)
    {
        si::EventLogsData data;
        data.set_type(type);
        data.set_record_start(start);
        data.set_record_count(count);
        si::SystemInfo reply;
        fillEventLogs(&reply, data, dir_.path());
        return reply;
    }

    static std::vector<std::string> messages(const si::SystemInfo& reply)
    {
        std::vector<std::string> result;
        for (const auto& event : reply.event_logs().event())
            result.push_back(event.description());
        return result;
    }

    base::ScopedTempDir dir_;
};

} // namespace

// A log's records are numbered from |first| to |first| + |total| - 1. For 500 and 1000 the newest
// is 1499; skipping 950 gives 549, and a page of 100 would reach down to 450 but stops at 500. A
// start past the end settles on the oldest record, while a zero count or an empty log gives an
// empty page.
TEST(EventPageTest, Bounds)
{
    using base::win::EventEnumerator;
    // The last row needs 64-bit arithmetic, since |first| + |total| is 0x100000000 there. It also
    // shows that page() has no cap of its own: the limit of 1000 records checked in
    // PagesNewestFirst is applied outside it.
    struct { int64_t first, total; uint32_t start, count; int64_t newest, oldest; bool empty; } const cases[] = {
        { 500, 1000, 0, 100, 1499, 1400, false },
        { 500, 1000, 950, 100, 549, 500, false },
        { 500, 1000, 5000, 100, 500, 500, false },
        { 500, 1000, 0, 0, 0, 0, true },
        { 1, 0, 0, 10, 0, 0, true },
        { 1, 10, UINT32_MAX, UINT32_MAX, 1, 1, false },
        { 1, 0xFFFFFFFFll, 0, UINT32_MAX, 0xFFFFFFFFll, 1, false },
    };
    for (const auto& test : cases)
    {
        const EventEnumerator::Page page = EventEnumerator::page(test.first, test.total, test.start, test.count);
        EXPECT_EQ(page.empty, test.empty);
        if (!test.empty)
        {
            EXPECT_EQ(page.newest, test.newest) << test.start << " " << test.count;
            EXPECT_EQ(page.oldest, test.oldest) << test.start << " " << test.count;
        }
    }
}

TEST_F(EventLogsTest, PagesNewestFirst)
{
    const si::SystemInfo first = page(si::EventLogs::TYPE_SYSTEM, 0, 3);
    ASSERT_TRUE(first.has_event_logs());
    EXPECT_EQ(first.event_logs().type(), si::EventLogs::TYPE_SYSTEM);
    EXPECT_EQ(first.event_logs().total_records(), 1201u);
    EXPECT_EQ(messages(first), (std::vector<std::string>{ "System 1200", "System 1199", "System 1198" }));

    // Record 601 of 1201 is the kernel's message, which belongs to System too.
    const si::SystemInfo middle = page(si::EventLogs::TYPE_SYSTEM, 600, 3);
    // 0xFF comes back as EF BF BD, the UTF-8 form of the replacement character U+FFFD.
    EXPECT_EQ(messages(middle), (std::vector<std::string>{ "kernel says \xEF\xBF\xBD", "System 600", "System 599" }));
    EXPECT_EQ(middle.event_logs().event(0).source(), "kernel");
    EXPECT_EQ(middle.event_logs().event(0).level(), si::EventLogs_Event::LEVEL_WARNING);

    // A start beyond the log reads only its oldest record.
    EXPECT_EQ(messages(page(si::EventLogs::TYPE_SYSTEM, 5000, 100)), (std::vector<std::string>{ "System 1" }));
    // The last page is cut at the oldest record.
    EXPECT_EQ(messages(page(si::EventLogs::TYPE_SYSTEM, 1198, 10)).size(), 3u);

    // A page is capped at 1000 records.
    const si::SystemInfo huge = page(si::EventLogs::TYPE_SYSTEM, 0, 100000);
    ASSERT_EQ(huge.event_logs().event_size(), 1000);
    // Positions 0 to 599 hold System 1200 to 601, position 600 the kernel's message and 601 System
    // 600, so position 999 is 600 - (999 - 601) = 202.
    EXPECT_EQ(huge.event_logs().event(999).description(), "System 202");
}

TEST_F(EventLogsTest, RecordFields)
{
    const si::SystemInfo system = page(si::EventLogs::TYPE_SYSTEM, 0, 8);
    ASSERT_EQ(system.event_logs().event_size(), 8);
    // "System 1200" has priority 0 (1200 % 8), "System 1198" 6, "System 1196" 4, "System 1195" 3.
    const si::EventLogs_Event& newest = system.event_logs().event(0);
    EXPECT_EQ(newest.level(), si::EventLogs_Event::LEVEL_ERROR);
    EXPECT_EQ(newest.source(), "daemon");
    EXPECT_EQ(newest.category(), "3");
    EXPECT_EQ(newest.event_id(), 0u);
    // System 1200 was the 1204th entry appended, 1203 seconds after the first.
    EXPECT_EQ(newest.time(), 1700000000u + 1203u);
    EXPECT_EQ(system.event_logs().event(4).level(), si::EventLogs_Event::LEVEL_WARNING);
    EXPECT_EQ(system.event_logs().event(5).level(), si::EventLogs_Event::LEVEL_ERROR);
    EXPECT_EQ(system.event_logs().event(2).level(), si::EventLogs_Event::LEVEL_INFORMATION);

    const si::SystemInfo security = page(si::EventLogs::TYPE_SECURITY, 0, 10);
    EXPECT_EQ(security.event_logs().total_records(), 3u);
    EXPECT_EQ(messages(security), (std::vector<std::string>{ "audit record", "Failed password", "Accepted key" }));
    // In Security the priority selects between the two audit levels: here 6 is a success and 4 a
    // failure.
    EXPECT_EQ(security.event_logs().event(0).level(), si::EventLogs_Event::LEVEL_AUDIT_SUCCESS);
    EXPECT_EQ(security.event_logs().event(1).level(), si::EventLogs_Event::LEVEL_AUDIT_FAILURE);
    EXPECT_EQ(security.event_logs().event(1).source(), "login");

    const si::SystemInfo application = page(si::EventLogs::TYPE_APPLICATION, 0, 10);
    EXPECT_EQ(messages(application), (std::vector<std::string>{ "second", "first" }));
    EXPECT_EQ(application.event_logs().event(0).level(), si::EventLogs_Event::LEVEL_ERROR);
    EXPECT_EQ(application.event_logs().event(0).category(), "16");
}

// In the Security log a message can be a failure although its priority is harmless: for a failed
// password at priority 6 the text decides. Priority 4 makes a failure of a text that says nothing
// about one, and outside Security the word "Failed" changes nothing.
TEST(EventTypeTest, AuthenticationFailuresAreAuditFailures)
{
    using base::win::EventEnumerator;
    struct { const char* log; int priority; const char* message; uint16_t type; } const cases[] = {
        { "Security", 6, "Failed password for invalid user admin from 192.0.2.7 port 52144 ssh2",
          EventEnumerator::kTypeAuditFailure },
        { "Security", 5, "pam_unix(sudo:auth): authentication failure; logname=dev uid=1000 euid=0 "
                         "tty=/dev/pts/0 ruser=dev rhost=  user=dev", EventEnumerator::kTypeAuditFailure },
        { "Security", 5, "FAILED LOGIN (1) on '/dev/tty1' FOR 'root', Authentication failure",
          EventEnumerator::kTypeAuditFailure },
        { "Security", 6, "Invalid user admin from 192.0.2.7 port 52144", EventEnumerator::kTypeAuditFailure },
        { "Security", 3, "dev : 3 incorrect password attempts ; TTY=pts/0", EventEnumerator::kTypeAuditFailure },
        { "Security", 6, "Accepted publickey for dev from 192.0.2.8 port 52150 ssh2",
          EventEnumerator::kTypeAuditSuccess },
        { "Security", 6, "pam_unix(sudo:session): session opened for user root(uid=0) by dev(uid=1000)",
          EventEnumerator::kTypeAuditSuccess },
        { "Security", 4, "anything at warning", EventEnumerator::kTypeAuditFailure },
        { "System", 6, "Failed to start foo.service", EventEnumerator::kTypeInformation },
    };
    for (const auto& test : cases)
        EXPECT_EQ(EventEnumerator::eventType(test.log, test.priority, test.message), test.type) << test.message;
}

// Where no journal is kept, the syslog daemon's files: lines as Debian 12's rsyslog writes them.
TEST(TextEventLogsTest, PagesNewestFirst)
{
    base::ScopedTempDir dir;
    // Security reads auth.log together with its rotated predecessor auth.log.1: one line here and
    // five in the next file make the six records expected below.
    test::writeFile(dir.path(), "var/log/auth.log.1",
        "2026-12-14T05:38:02.418771+00:00 deb12 login[700]: FAILED LOGIN (1) on '/dev/tty1' FOR 'root', Authentication failure\n");
    test::writeFile(dir.path(), "var/log/auth.log",
        "2026-12-14T05:40:01.512345+00:00 deb12 CRON[812]: pam_unix(cron:session): session opened for user root(uid=0) by (uid=0)\n"
        "2026-12-14T05:41:12.000123+00:00 deb12 sshd[901]: Failed password for invalid user admin from 192.0.2.7 port 52144 ssh2\n"
        "2026-12-14T05:41:15.104200+00:00 deb12 sshd[905]: Accepted publickey for dev from 192.0.2.8 port 52150 ssh2: ED25519 SHA256:3pJw\n"
        "2026-12-14T05:42:00.031000+00:00 deb12 sudo: pam_unix(sudo:auth): authentication failure; logname=dev uid=1000 euid=0 tty=/dev/pts/0 ruser=dev rhost=  user=dev\n"
        "2026-12-14T05:42:05.250000+00:00 deb12 sudo:      dev : TTY=pts/0 ; PWD=/home/dev ; USER=root ; COMMAND=/usr/bin/true\n");
    // The line without a stamp must not become a record of its own: the System total below stays
    // at four.
    test::writeFile(dir.path(), "var/log/syslog",
        "2026-12-14T05:39:58.101010+00:00 deb12 kernel: [    0.000000] Linux version 6.1.0-28-amd64\n"
        "2026-12-14T05:40:00.200000+00:00 deb12 systemd[1]: Started cron.service - Regular background program processing daemon.\n"
        "2026-12-14T05:40:01.300000+02:00 deb12 dhclient[530]: DHCPACK of 192.0.2.10 from 192.0.2.1\n"
        "    a continuation line without a stamp\n");
    test::writeFile(dir.path(), "var/log/kern.log",
        "2026-12-14T05:39:58.101010+00:00 deb12 kernel: [    0.000000] Linux version 6.1.0-28-amd64\n"
        "2026-12-14T05:39:59.000000+00:00 deb12 kernel: [    0.912000] virtio_net virtio1 ens4: renamed from eth0\n");

    // The return type is deduced as a value, so the caller gets a copy and not a reference into
    // the local reply.
    auto page = [&](si::EventLogs::Type type, uint32_t start, uint32_t count)
    {
        si::EventLogsData data;
        data.set_type(type);
        data.set_record_start(start);
        data.set_record_count(count);
        si::SystemInfo reply;
        fillEventLogs(&reply, data, dir.path());
        return reply.event_logs();
    };

    const si::EventLogs security = page(si::EventLogs::TYPE_SECURITY, 0, 10);
    ASSERT_EQ(security.total_records(), 6u);
    ASSERT_EQ(security.event_size(), 6);
    const si::EventLogs_Event::Level kSuccess = si::EventLogs_Event::LEVEL_AUDIT_SUCCESS;
    const si::EventLogs_Event::Level kFailure = si::EventLogs_Event::LEVEL_AUDIT_FAILURE;
    const si::EventLogs_Event::Level levels[] = { kSuccess, kFailure, kSuccess, kFailure, kSuccess, kFailure };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(security.event(i).level(), levels[i]) << security.event(i).description();
    EXPECT_EQ(security.event(0).source(), "sudo");
    EXPECT_EQ(security.event(0).description(), "dev : TTY=pts/0 ; PWD=/home/dev ; USER=root ; COMMAND=/usr/bin/true");
    // 05:42:05 UTC; the fraction of the second is cut off.
    EXPECT_EQ(security.event(0).time(), 1797226925u);
    EXPECT_EQ(security.event(0).category(), "4");
    EXPECT_EQ(security.event(3).source(), "sshd");
    EXPECT_EQ(security.event(5).source(), "login");

    // The same paging as the journal's: skip the newest, cut at the oldest.
    const si::EventLogs middle = page(si::EventLogs::TYPE_SECURITY, 1, 2);
    EXPECT_EQ(middle.total_records(), 6u);
    ASSERT_EQ(middle.event_size(), 2);
    EXPECT_EQ(middle.event(0).source(), "sudo");
    EXPECT_EQ(middle.event(0).level(), kFailure);
    EXPECT_EQ(middle.event(1).description(), "Accepted publickey for dev from 192.0.2.8 port 52150 ssh2: ED25519 SHA256:3pJw");
    EXPECT_EQ(page(si::EventLogs::TYPE_SECURITY, 5000, 10).event(0).source(), "login");

    // The kernel's lines are in both syslog and kern.log: each is listed once. The time zone of
    // a stamp counts.
    const si::EventLogs system = page(si::EventLogs::TYPE_SYSTEM, 0, 10);
    ASSERT_EQ(system.total_records(), 4u);
    EXPECT_EQ(system.event(0).source(), "systemd");
    EXPECT_EQ(system.event(0).category(), "3");
    EXPECT_EQ(system.event(0).level(), si::EventLogs_Event::LEVEL_INFORMATION);
    EXPECT_EQ(system.event(1).description(), "[    0.912000] virtio_net virtio1 ens4: renamed from eth0");
    EXPECT_EQ(system.event(1).category(), "0");
    EXPECT_EQ(system.event(2).source(), "kernel");
    EXPECT_EQ(system.event(3).source(), "dhclient");
    // Stamps are compared in UTC. 05:40:01 at +02:00 is 03:40:01 UTC, three seconds later on the
    // clock than 05:39:58 but two hours earlier in fact, so this line sorts last although it
    // stands after the others in its file.
    EXPECT_EQ(system.event(3).time(), system.event(2).time() + 3 - 2 * 3600);

    EXPECT_EQ(page(si::EventLogs::TYPE_APPLICATION, 0, 10).total_records(), 0u);
}

TEST_F(EventLogsTest, EmptyPagesAndInvalidTypes)
{
    // With a zero count the total is 0 too, although this log holds 1201 records: the type is all
    // that is filled in.
    const si::SystemInfo none = page(si::EventLogs::TYPE_SYSTEM, 0, 0);
    ASSERT_TRUE(none.has_event_logs());
    EXPECT_EQ(none.event_logs().type(), si::EventLogs::TYPE_SYSTEM);
    EXPECT_EQ(none.event_logs().total_records(), 0u);
    EXPECT_EQ(none.event_logs().event_size(), 0);

    // An invalid type leaves the whole sub-message out, unlike a valid type with nothing to list.
    EXPECT_FALSE(page(si::EventLogs::TYPE_UNKNOWN, 0, 10).has_event_logs());
    EXPECT_FALSE(page(static_cast<si::EventLogs::Type>(4), 0, 10).has_event_logs());

    // A computer without a journal still answers with the log type.
    base::ScopedTempDir empty;
    si::EventLogsData data;
    data.set_type(si::EventLogs::TYPE_APPLICATION);
    data.set_record_count(10);
    si::SystemInfo reply;
    fillEventLogs(&reply, data, empty.path());
    ASSERT_TRUE(reply.has_event_logs());
    EXPECT_EQ(reply.event_logs().total_records(), 0u);
    EXPECT_EQ(reply.event_logs().event_size(), 0);
}

} // namespace host
