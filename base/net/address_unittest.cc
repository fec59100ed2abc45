/*
 * Checks address parsing, validation and formatting without touching the network. The table drives
 * whole texts through fromString() and toString(), while the other tests look at the bare split
 * and at a newly constructed address.
 */
#include "base/net/address.h"

#include <gtest/gtest.h>

namespace base {

// The default port is 8060 throughout, so "router1:8060" is expected back as "router1", while port
// 9000 stays in the text. The 64 and 65 character hosts sit on both sides of the length limit, as
// 65535 and 65536 do for the port.
TEST(AddressTest, ParseTable)
{
    struct Case
    {
        std::u16string text;
        bool valid;
        std::u16string host;
        uint16_t port;
        std::u16string to_string;
    } cases[] = {
        { u"router1", true, u"router1", 8060, u"router1" },
        { u"router1:8060", true, u"router1", 8060, u"router1" },
        { u"router1:9000", true, u"router1", 9000, u"router1:9000" },
        { u"10.0.0.1:9000", true, u"10.0.0.1", 9000, u"10.0.0.1:9000" },
        { u"10.0.0.1", true, u"10.0.0.1", 8060, u"10.0.0.1" },
        { u"[fe80::1]", true, u"fe80::1", 8060, u"[fe80::1]" },
        { u"[fe80::1]:9000", true, u"fe80::1", 9000, u"[fe80::1]:9000" },
        { u"[fe80::1]:8060", true, u"fe80::1", 8060, u"[fe80::1]" },
        { u"host_name.example-1", true, u"host_name.example-1", 8060, u"host_name.example-1" },
        { u"компьютер", true, u"компьютер", 8060, u"компьютер" },
        { u"host:65535", true, u"host", 65535, u"host:65535" },
        { u"host:1", true, u"host", 1, u"host:1" },
        { u"fe80::1", false, u"", 0, u"" },
        { u":8060", false, u"", 0, u"" },
        { u"host:", false, u"", 0, u"" },
        { u"host:0", false, u"", 0, u"" },
        { u"host:65536", false, u"", 0, u"" },
        { u"host:80a", false, u"", 0, u"" },
        { u"host:+80", false, u"", 0, u"" },
        { u"host::80", false, u"", 0, u"" },
        { u"a::b", false, u"", 0, u"" },
        { u"", false, u"", 0, u"" },
        { u"[]:80", false, u"", 0, u"" },
        { u"[fe80::1", false, u"", 0, u"" },
        { u"-._", false, u"", 0, u"" },
        { u"host name", false, u"", 0, u"" },
        { std::u16string(65, u'a'), false, u"", 0, u"" },
        { std::u16string(64, u'a'), true, std::u16string(64, u'a'), 8060,
          std::u16string(64, u'a') },
    };

    for (const auto& c : cases)
    {
        // Narrowing the characters garbles non-ASCII texts, which matters just for the label of a
        // failure.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        Address address = Address::fromString(c.text, 8060);
        EXPECT_EQ(address.isValid(), c.valid);
        EXPECT_EQ(address.defaultPort(), 8060);
        // A refused text has to give the empty address. The host, port and text columns of such
        // rows are not read.
        if (!c.valid)
        {
            EXPECT_EQ(address.port(), 0);
            EXPECT_TRUE(address.toString().empty());
            continue;
        }
        EXPECT_EQ(address.host(), c.host);
        EXPECT_EQ(address.port(), c.port);
        EXPECT_EQ(address.toString(), c.to_string);

        // The text form parses back to the same address.
        EXPECT_EQ(Address::fromString(address.toString(), 8060), address);
    }
}

// parse() is tested directly here because fromString() would hide the split behind its host
// checks.
TEST(AddressTest, SplitParts)
{
    AddressParts parts;
    ASSERT_TRUE(Address::parse(u"[::1]:7050", &parts));
    EXPECT_EQ(parts.host, u"::1");
    EXPECT_EQ(parts.port, u"7050");

    // Splitting does not judge the host, so an empty one is accepted here, although the table
    // expects fromString() to refuse "[]:80".
    ASSERT_TRUE(Address::parse(u"[]:7050", &parts));
    EXPECT_TRUE(parts.host.empty());

    // A bracket text that neither ends with "]" nor has "]:" is refused.
    EXPECT_FALSE(Address::parse(u"[::1]x", &parts));
    EXPECT_FALSE(Address::parse(u"[::1", &parts));
    EXPECT_FALSE(Address::parse(u"[", &parts));

    EXPECT_FALSE(Address::parse(u"", &parts));
    EXPECT_FALSE(Address::parse(u":1", &parts));
    // A colon after the bracket demands a port; leaving it empty is not the same as leaving it
    // out.
    EXPECT_FALSE(Address::parse(u"[::1]:", &parts));
}

// Construction sets just the default port. The port itself stays 0, so the address is invalid and
// has no text.
TEST(AddressTest, EmptyAddress)
{
    Address address(7050);
    EXPECT_FALSE(address.isValid());
    EXPECT_TRUE(address.toString().empty());
    EXPECT_EQ(address.defaultPort(), 7050);
}

} // namespace base
