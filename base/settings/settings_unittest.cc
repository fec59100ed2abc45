/*
 * Checks how Settings converts between stored text and typed values, and how groups and arrays map
 * onto keys with "/" between segments. The getter test stores raw text through a helper and reads
 * it back with defaults that reveal a failed conversion. The setter test goes the other way and
 * compares the whole map. The last test is one long sequence on the same objects, so later checks
 * depend on entries that earlier steps left behind.
 */
#include "base/settings/settings.h"

#include <gtest/gtest.h>

namespace base {

namespace {

// Stores the text as a std::string under "k", so a test can feed a typed getter text that the
// matching typed setter would not write, such as "+80" or "12a".
Settings withValue(std::string_view text)
{
    Settings settings;
    settings.set<std::string>("k", std::string(text));
    return settings;
}

} // namespace

TEST(SettingsTest, TypedGetters)
{
    struct BoolCase { const char* text; bool value; } const bools[] = {
        { "true", true }, { "1", true }, { " 1 ", true }, { "false", false }, { "0", false },
        { "yes", true }, { "True", true }, { "", true }, { " \t", true }, { "10", true },
    };
    // With a default of true, rows such as "yes", "" and "10" expect true merely because they fail
    // to convert. The second check repeats the read with a default of false to tell them apart
    // from a real true.
    for (const auto& test : bools)
    {
        EXPECT_EQ(withValue(test.text).get<bool>("k", true), test.value) << test.text;
        // Failed conversions give the default, whatever it is.
        if (std::string_view(test.text) != "true" && std::string_view(test.text) != "1" &&
            std::string_view(test.text) != " 1 ")
        {
            EXPECT_FALSE(withValue(test.text).get<bool>("k", false)) << test.text;
        }
    }

    // The default is 1, so an expected 1 marks rejected text: 65536 is one above the range, and
    // "+" has no digit. " 0 " must give 0, which shows that blanks around a number are dropped.
    struct UShortCase { const char* text; uint16_t value; } const ushorts[] = {
        { "7050", 7050 }, { "+80", 80 }, { "65535", 65535 }, { "65536", 1 }, { "-1", 1 },
        { "12a", 1 }, { "+", 1 }, { " 0 ", 0 }, { "99999999999", 1 },
    };
    for (const auto& test : ushorts)
        EXPECT_EQ(withValue(test.text).get<uint16_t>("k", 1), test.value) << test.text;

    // Here 9 is the default and marks a type that cannot hold the number. For example, 4294967295
    // fits uint32_t and int64_t but not int32_t, so only the i32 column holds 9.
    struct IntCase { const char* text; uint32_t u32; int32_t i32; int64_t i64; } const ints[] = {
        { "42", 42, 42, 42 },
        { "-5", 9, -5, -5 },
        { "4294967295", 4294967295u, 9, 4294967295LL },
        { "4294967296", 9, 9, 4294967296LL },
        { "-9223372036854775808", 9, 9, INT64_MIN },
        { "5x", 9, 9, 9 },
    };
    for (const auto& test : ints)
    {
        Settings settings = withValue(test.text);
        EXPECT_EQ(settings.get<uint32_t>("k", 9), test.u32) << test.text;
        EXPECT_EQ(settings.get<int32_t>("k", 9), test.i32) << test.text;
        EXPECT_EQ(settings.get<int64_t>("k", 9), test.i64) << test.text;
    }

    EXPECT_EQ(withValue(" Name ").get<std::string>("k", "d"), "Name");
    EXPECT_EQ(withValue("").get<std::string>("k", "d"), "d");
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue it. The bad byte becomes
    // U+FFFD and "(" is kept, so the default is not used.
    EXPECT_EQ(withValue("\xC3\x28").get<std::u16string>("k", u"d"), u"\uFFFD(");
    EXPECT_EQ(withValue("  ").get<std::u16string>("k", u"d"), u"d");
    EXPECT_EQ(withValue("00ab0f").get<ByteArray>("k"), (ByteArray{ 0x00, 0xAB, 0x0F }));
    // Text that is not hexadecimal is expected to give an empty array here, not the default { 1 }.
    EXPECT_EQ(withValue("zz").get<ByteArray>("k", ByteArray{ 1 }), ByteArray());
    EXPECT_EQ(Settings().get<int32_t>("missing", 3), 3);
}

TEST(SettingsTest, SettersWriteText)
{
    Settings settings;
    EXPECT_FALSE(settings.isModified());

    settings.set("b", true);
    settings.set<uint16_t>("u16", 65535);
    settings.set<int32_t>("i32", -7);
    settings.set<int64_t>("i64", INT64_MIN);
    settings.set("s16", u"\u00e9t\u00e9");
    settings.set("s", "text");
    settings.set("bytes", ByteArray{ 0x00, 0xAB, 0x0F });

    EXPECT_TRUE(settings.isModified());
    // Byte arrays are written in upper-case hex, while the getter test also reads lower case.
    // UTF-16 text is stored as UTF-8, so U+00E9 becomes C3 A9.
    EXPECT_EQ(settings.constMap(), (Settings::Map{
        { "b", "true" }, { "bytes", "00AB0F" }, { "i32", "-7" },
        { "i64", "-9223372036854775808" }, { "s", "text" }, { "s16", "\xC3\xA9t\xC3\xA9" },
        { "u16", "65535" } }));
}

TEST(SettingsTest, GroupsArraysAndRemove)
{
    Settings settings;
    Settings::Array users;
    for (const char* name : { "a", "b", "c", "d", "e" })
    {
        Settings user;
        user.set("Name", name);
        user.set("Flags", 1);
        users.push_back(std::move(user));
    }
    settings.setArray("Users", users);
    // This entry is named exactly like the array and the next one merely shares its first letters.
    // Neither lies under "Users/", so both must survive the remove() below.
    settings.set("Users", "leaf stays");
    settings.set("UsersX/1/Name", "other group");

    Settings::Array read = settings.getArray("Users");
    ASSERT_EQ(read.size(), 5u);
    // Vector index 4 is key segment 5, because stored elements count from 1.
    EXPECT_EQ(read[4].get<std::string>("Name"), "e");
    EXPECT_FALSE(read[4].isModified());

    // Shrinking without remove keeps stale elements in the map, but the size rules.
    users.resize(3);
    // Writes size 3 and elements 1 to 3 again, while "Users/5/Name" stays in the map as "e".
    settings.setArray("Users", users);
    EXPECT_EQ(settings.getArray("Users").size(), 3u);
    EXPECT_EQ(settings.get<std::string>("Users/5/Name"), "e");

    // Removing before writing is what clears elements 4 and 5; the same setArray() call alone left
    // them in place.
    settings.remove("Users");
    settings.setArray("Users", users);
    EXPECT_EQ(settings.get<std::string>("Users/5/Name", "gone"), "gone");
    EXPECT_EQ(settings.get<std::string>("Users"), "leaf stays");
    EXPECT_EQ(settings.get<std::string>("UsersX/1/Name"), "other group");

    // The group's keys lose the "Users/2/" prefix, and element 2 is the second name, "b".
    Settings group = settings.getGroup("Users/2");
    EXPECT_EQ(group.constMap(), (Settings::Map{ { "Flags", "1" }, { "Name", "b" } }));

    settings.setArray("Empty", {});
    EXPECT_EQ(settings.get<std::string>("Empty/size"), "0");
    EXPECT_TRUE(settings.getArray("Empty").empty());

    // Missing elements are empty; an absurd size is bounded.
    Settings sparse;
    // Writes the size by hand with just element 2 present, so elements 1 and 3 must come back as
    // empty Settings.
    sparse.set("A/size", "3");
    sparse.set("A/2/x", "y");
    Settings::Array elements = sparse.getArray("A");
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_TRUE(elements[0].constMap().empty());
    EXPECT_EQ(elements[1].get<std::string>("x"), "y");

    sparse.set("A/size", "4000000000");
    EXPECT_LE(sparse.getArray("A").size(), 65536u);
    // A size that is not a number counts as no elements, even though "A/2/x" is still stored.
    sparse.set("A/size", "many");
    EXPECT_TRUE(sparse.getArray("A").empty());
}

} // namespace base
