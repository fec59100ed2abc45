/*
 * Runs tables of texts and expected results through the two host ID functions, with cases chosen
 * at the edges of what they accept.
 */
#include "base/peer/host_id.h"

#include <gtest/gtest.h>

namespace base {

TEST(HostIdTest, IsHostId)
{
    // The empty text passes here although stringToHostId() turns it into 0, so a caller cannot
    // take true as proof of a usable ID.
    struct Case
    {
        std::u16string_view text;
        bool result;
    } cases[] = {
        { u"", true },
        { u"0123456789", true },
        { u"192.168.1.1", false },
        { u"host", false },
        { u" 12", false },
        { u"12a", false },
        // Units whose low byte is a digit are not digits.
        { u"\u0131\u0232", false },
        { u"\uFF11", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isHostId(c.text), c.result) << testing::PrintToString(std::u16string(c.text));
}

TEST(HostIdTest, StringToHostId)
{
    // The largest 64-bit value and its successor mark the overflow limit. Only one '+' is skipped,
    // so "++1" fails on the second.
    struct Case
    {
        std::u16string_view text;
        HostId result;
    } cases[] = {
        { u"42", 42 },
        { u"+42", 42 },
        { u"0", 0 },
        { u"000123", 123 },
        { u"18446744073709551615", 18446744073709551615ULL },
        { u"18446744073709551616", 0 },
        { u"99999999999999999999", 0 },
        { u"-42", 0 },
        { u" 42", 0 },
        { u"42 ", 0 },
        { u"42a", 0 },
        { u"+", 0 },
        { u"", 0 },
        { u"++1", 0 },
        { u"\u0134\u0132", 0 },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(stringToHostId(c.text), c.result)
            << testing::PrintToString(std::u16string(c.text));
    }
}

} // namespace base
