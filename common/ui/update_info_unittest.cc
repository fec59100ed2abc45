/*
 * Feeds literal XML replies to UpdateInfo and compares the resulting fields, then checks the
 * version comparison against the running build's own version. Both tests are tables with one reply
 * per row, and a failure names its row. No server or dialog takes part, so the parsing rules are
 * tested apart from the network.
 */
#include "common/ui/update_info.h"

#include "common/ui/current_version.h"

#include <gtest/gtest.h>

namespace common {

TEST(UpdateInfoTest, RepliesAreReadAsTheServerMeantThem)
{
    // Lower and upper case digits are mixed on purpose, as both have to be accepted.
    const QByteArray kHash(
        "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF");

    // Valid means well-formed XML, not a usable offer: version 2.x gives a valid record with an
    // empty version string, and the four-digit checksum a valid record without a checksum.
    const struct
    {
        const char* name;
        QByteArray xml;
        bool valid;
        std::string version;
        QString description;
        QString url;
        QString force_update;
        bool has_sha256;
    } kCases[] = {
        {"empty reply", "", false, "", "", "", "", false},
        {"full reply",
         "<?xml version=\"1.0\"?><update><version>2.10.1</version>"
         "<description>Fixes &lt;b&gt;things&lt;/b&gt;</description>"
         "<url>https://updates.example/ravlin-2.10.1.run</url><forceupdate>true</forceupdate>"
         "<sha256>" + kHash + "</sha256></update>",
         true, "2.10.1", "Fixes <b>things</b>", "https://updates.example/ravlin-2.10.1.run",
         "true", true},
        {"order and nesting do not matter",
         "<reply><update>\n  <url>https://u.example/f</url>\n  <version>3.0</version>\n"
         "</update></reply>",
         true, "3.0", "", "https://u.example/f", "", false},
        {"version outside update", "<version>2.11.0</version>", true, "2.11.0", "", "", "",
         false},
        {"element names are case-sensitive", "<update><Version>3.0</Version><VERSION>3.0</VERSION>"
         "</update>", true, "", "", "", "", false},
        {"empty element", "<update><version/><description></description></update>", true, "",
         "", "", "", false},
        {"version that does not parse", "<update><version>2.x</version></update>", true, "", "",
         "", "", false},
        {"later element wins", "<update><version>2.0</version><version>2.12</version></update>",
         true, "2.12", "", "", "", false},
        {"malformed checksum is no checksum",
         "<update><version>2.12</version><sha256>abcd</sha256></update>", true, "2.12", "", "",
         "", false},
        {"truncated reply", "<update><version>2.10.1</version><descr", false, "2.10.1", "", "",
         "", false},
        {"not XML", "HTTP error page", false, "", "", "", "", false},
    };

    for (const auto& test_case : kCases)
    {
        SCOPED_TRACE(test_case.name);
        UpdateInfo info = UpdateInfo::fromXml(test_case.xml);
        EXPECT_EQ(info.isValid(), test_case.valid);
        // Parsing stops somewhere inside a broken reply, so its other fields are not compared.
        if (!test_case.valid)
            continue;
        EXPECT_EQ(info.version().toString(), test_case.version);
        EXPECT_EQ(info.description(), test_case.description);
        EXPECT_EQ(info.url().toString(), test_case.url);
        EXPECT_EQ(info.forceUpdate(), test_case.force_update);
        EXPECT_EQ(info.sha256().isEmpty(), !test_case.has_sha256);
        if (test_case.has_sha256)
        {
            EXPECT_EQ(info.sha256(), QByteArray::fromHex(kHash));
        }
    }
}

TEST(UpdateInfoTest, OnlyANewerVersionIsAnUpdate)
{
    // The rows surround version 2.10.0. 2.9.9 is older although it sorts after 2.10.0 as text; a
    // fourth part of 0 changes nothing while a 1 makes the version newer; 3 is newer despite
    // having fewer parts. The last row is a well-formed reply with an empty version, which is no
    // update.
    const struct
    {
        const char* version;
        bool update;
    } kCases[] = {
        {"2.10.0", false}, {"2.10.0.0", false}, {"2.10", false}, {"2.9.9", false},
        {"2.10.1", true},  {"2.10.0.1", true},  {"3", true},     {"", false},
    };

    for (const auto& test_case : kCases)
    {
        UpdateInfo info = UpdateInfo::fromXml(
            QByteArray("<update><version>") + test_case.version + "</version></update>");
        EXPECT_EQ(info.hasUpdateOver(currentVersion()), test_case.update) << test_case.version;
    }
    // A record that was not read from a reply is invalid and offers nothing.
    EXPECT_FALSE(UpdateInfo().hasUpdateOver(currentVersion()));
}

} // namespace common
