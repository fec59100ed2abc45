/*
 * Checks TextLog::parseLine() with a fixed |now|, so that the year chosen for a stamp without one
 * does not depend on the day of the run. Expected times are built with mktime in the computer's
 * own zone, as the parser does for the traditional format.
 */
#include "base/win/text_log.h"

#include <gtest/gtest.h>

namespace base::win {

namespace {

time_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    struct tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return mktime(&parts);
}

} // namespace

// Lines of the traditional format carry no year: the one that does not put them in the future.
TEST(TextLogTest, TraditionalLines)
{
    // Midnight of 2 January puts the December line in the previous year and leaves the January
    // line one second in the future, within the day that the parser allows.
    const time_t now = localTime(2027, 1, 2, 0, 0, 0);

    std::optional<TextLog::Record> december =
        TextLog::parseLine("Dec 13 23:59:58 deb12 login[700]: FAILED LOGIN (1) on '/dev/tty1' FOR 'root', "
                           "Authentication failure", 4, now);
    ASSERT_TRUE(december);
    EXPECT_EQ(december->time, static_cast<uint64_t>(localTime(2026, 12, 13, 23, 59, 58)));
    EXPECT_EQ(december->source, "login");
    EXPECT_EQ(december->facility, 4);
    EXPECT_EQ(december->message, "FAILED LOGIN (1) on '/dev/tty1' FOR 'root', Authentication failure");

    std::optional<TextLog::Record> january =
        TextLog::parseLine("Jan  2 00:00:01 deb12 kernel: [    0.000000] Linux version 6.1.0-28-amd64", 3, now);
    ASSERT_TRUE(january);
    EXPECT_EQ(january->time, static_cast<uint64_t>(localTime(2027, 1, 2, 0, 0, 1)));
    EXPECT_EQ(january->source, "kernel");
    // The kernel's lines in syslog are the kernel's facility.
    EXPECT_EQ(january->facility, 0);

    // The fourth has a good stamp but no host after it. The fifth lacks a zone and has no space in
    // column 3, so both formats refuse it.
    for (const char* line : { "", "Dec 13", "Foo 13 23:59:58 deb12 x: y", "Dec 13 23:59:58",
                              "2026-12-14T05:40:01 deb12 cron: no zone", "    continued" })
    {
        EXPECT_FALSE(TextLog::parseLine(line, 3, now)) << line;
    }

    std::optional<TextLog::Record> untagged =
        TextLog::parseLine("2026-12-14T05:40:01Z deb12 -- MARK --", 3, now);
    ASSERT_TRUE(untagged);
    EXPECT_EQ(untagged->source, "");
    EXPECT_EQ(untagged->message, "-- MARK --");
}

} // namespace base::win
