/*
 * Checks how command lines are parsed, stored and rebuilt. The tests feed an argument list or one
 * text into CommandLine and compare the switch map with the ordered argv, which holds the program,
 * then the switches, then the arguments from beginArgs on. Quoting and splitting are tested by
 * tables and also against each other. Apart from the process-wide instance, the tests work on
 * local objects and share no state.
 */
#include "base/command_line.h"

#include "base/strings/unicode.h"

#include <gtest/gtest.h>

namespace base {

using Strings = std::vector<std::u16string>;

TEST(CommandLineTest, SwitchesArgumentsAndTerminator)
{
    CommandLine command_line(CommandLine::NO_PROGRAM);
    // The switches move ahead of x, so beginArgs is 3: the program and two switches fill indexes 0
    // to 2. The "--" token stays in argv behind x, and --c after it is plain text.
    command_line.initFromArgv(
        Strings{ u"C:\\P.exe", u"--Foo=Bar", u"x", u"-B", u"--", u"--c" });

    EXPECT_EQ(command_line.program(), u"C:\\P.exe");
    EXPECT_EQ(command_line.argv(),
              (Strings{ u"C:\\P.exe", u"--foo=Bar", u"-b", u"x", u"--", u"--c" }));
    EXPECT_EQ(command_line.beginArgs(), 3u);
    EXPECT_EQ(command_line.switchValue(u"foo"), u"Bar");
    EXPECT_TRUE(command_line.containsSwitch(u"b"));
    EXPECT_EQ(command_line.switchValue(u"b"), u"");
    EXPECT_FALSE(command_line.containsSwitch(u"c"));
    // Stored names are lower case and the lookup takes its name as given, so callers must ask in
    // lower case.
    EXPECT_FALSE(command_line.containsSwitch(u"Foo"));
    EXPECT_EQ(command_line.switchValue(u"absent"), u"");
}

// Each token is parsed alone behind a program name. The first "=" ends the name, so --a=b=c gives
// a with the value b=c, and --=v gives the empty name. A bare "-" names nothing and stays an
// argument. The no-break spaces around --Hidden are trimmed.
TEST(CommandLineTest, TokenTable)
{
    struct Case
    {
        std::u16string token;
        bool is_switch;
        std::u16string name;
        std::u16string value;
    } const cases[] = {
        { u"--a=b=c", true, u"a", u"b=c" },
        { u"-5", true, u"5", u"" },
        { u"-", false, u"", u"" },
        { u"/", false, u"", u"" },
        // Paths are arguments, kept as given (case and place).
        { u"/home/user/File.txt", false, u"", u"" },
        { u"/B", false, u"", u"" },
        { u"--port", true, u"port", u"" },
        { u"7050", false, u"", u"" },
        { u"\u00a0--Hidden\u00a0", true, u"hidden", u"" },
        { u"--X=Value With Case", true, u"x", u"Value With Case" },
        { u"--=v", true, u"", u"v" },
    };

    for (const auto& test : cases)
    {
        CommandLine command_line(CommandLine::NO_PROGRAM);
        command_line.initFromArgv(Strings{ u"prog", test.token });

        if (test.is_switch)
        {
            EXPECT_TRUE(command_line.containsSwitch(test.name));
            EXPECT_EQ(command_line.switchValue(test.name), test.value);
            // The program and the switch take indexes 0 and 1, so the arguments would begin at 2.
            EXPECT_EQ(command_line.beginArgs(), 2u);
        }
        else
        {
            EXPECT_TRUE(command_line.switches().empty());
            EXPECT_EQ(command_line.argv().back(), test.token);
        }
    }
}

TEST(CommandLineTest, RepeatedSwitchLastWins)
{
    CommandLine command_line(CommandLine::NO_PROGRAM);
    command_line.initFromArgv(Strings{ u"p", u"--k=1", u"--k=2" });
    EXPECT_EQ(command_line.switchValue(u"k"), u"2");
    // Both occurrences stay in argv in their order, while the map has one entry for k with the
    // later value.
    EXPECT_EQ(command_line.argv(), (Strings{ u"p", u"--k=1", u"--k=2" }));
}

TEST(CommandLineTest, BuildForChildProcess)
{
    CommandLine command_line(u"  C:\\Program Files\\ravlin.exe ");
    command_line.appendSwitch(u"channel_id", u"12.0.345");
    command_line.appendSwitch(u"hidden");
    // A prefix in the given name is dropped and the name lower-cased, so this adds the same switch
    // as "name" would.
    command_line.appendSwitch(u"--Name", u"a b");

    EXPECT_EQ(command_line.program(), u"C:\\Program Files\\ravlin.exe");
    // Only the value is quoted, not the whole token. It still splits back into one token, because
    // quotes may open in the middle of one.
    EXPECT_EQ(command_line.argumentsString(), u"--channel_id=12.0.345 --hidden --name=\"a b\"");
    EXPECT_EQ(command_line.commandLineString(),
              u"\"C:\\Program Files\\ravlin.exe\" --channel_id=12.0.345 --hidden --name=\"a b\"");

    CommandLine bare(u"prog");
    EXPECT_EQ(bare.commandLineString(), u"prog");
}

TEST(CommandLineTest, Quoting)
{
    struct Case
    {
        std::u16string_view in;
        std::u16string_view out;
    } const cases[] = {
        { u"plain", u"plain" },
        { u"", u"" },
        { u"a b", u"\"a b\"" },
        { u"C:\\dir\\", u"\"C:\\dir\\\\\"" },
        { u"C:\\dir", u"\"C:\\dir\"" },
        { u"say \"hi\"", u"\"say \\\"hi\\\"\"" },
        { u"a\\\\\"b", u"\"a\\\\\\\\\\\"b\"" },
        { u"a\tb", u"\"a\tb\"" },
    };

    for (const auto& test : cases)
    {
        EXPECT_EQ(quoteForCommandLineArg(test.in), test.out);

        // Whatever is quoted splits back into the same text.
        if (!test.in.empty())
        {
            // The first token follows the program rules, which know no escapes, so the quoted text
            // has to come second.
            std::u16string line = u"prog " + quoteForCommandLineArg(test.in);
            EXPECT_EQ(splitCommandLine(line), (Strings{ u"prog", std::u16string(test.in) }));
        }
    }
}

// The backslashes in a\\b stay, as no quote follows them. In a\\"b c" the pair becomes one
// backslash and the quote opens a group, while a\"b gives a literal quote. Inside a group a
// doubled quote stands for one quote.
TEST(CommandLineTest, SplitTable)
{
    struct Case
    {
        std::u16string_view text;
        Strings tokens;
    } const cases[] = {
        { u"prog", { u"prog" } },
        { u"\"C:\\Program Files\\p.exe\" a", { u"C:\\Program Files\\p.exe", u"a" } },
        { u"C:\\p.exe \t a  b", { u"C:\\p.exe", u"a", u"b" } },
        { u"p \"a b\" c", { u"p", u"a b", u"c" } },
        { u"p a\\\\b", { u"p", u"a\\\\b" } },
        { u"p a\\\\\"b c\"", { u"p", u"a\\b c" } },
        { u"p a\\\"b", { u"p", u"a\"b" } },
        { u"p \"\"", { u"p", u"" } },
        { u"p \"a\"\"b\"", { u"p", u"a\"b" } },
        { u"p --x=\"1 2\"", { u"p", u"--x=1 2" } },
    };

    for (const auto& test : cases)
        EXPECT_EQ(splitCommandLine(test.text), test.tokens) << utf8FromUtf16(test.text);
}

TEST(CommandLineTest, ParseFromString)
{
    CommandLine command_line(u"keep");
    // Text made only of blanks, here including an ideographic space, leaves the object as it was,
    // so the program given to the constructor survives.
    command_line.parseFromString(u" \t\u3000 ");
    EXPECT_EQ(command_line.program(), u"keep");

    command_line.parseFromString(u"  \"C:\\a b\\host.exe\" --Config -silent file.json ");
    EXPECT_EQ(command_line.program(), u"C:\\a b\\host.exe");
    EXPECT_TRUE(command_line.containsSwitch(u"config"));
    EXPECT_TRUE(command_line.containsSwitch(u"silent"));
    EXPECT_EQ(command_line.argv().back(), u"file.json");

    // An absolute path stays an argument, in its place and case.
    command_line.parseFromString(u"/usr/bin/ravlin /home/user/File.txt --Config");
    // The parse replaces the earlier contents: silent and file.json from the previous text are
    // gone.
    EXPECT_EQ(command_line.argv(),
              (Strings{ u"/usr/bin/ravlin", u"--config", u"/home/user/File.txt" }));
    EXPECT_EQ(command_line.beginArgs(), 2u);
    // This is the name the path would have if its leading slash were read as a switch prefix.
    EXPECT_FALSE(command_line.containsSwitch(u"home/user/file.txt"));
}

TEST(CommandLineTest, ProcessInstance)
{
    // Another test of this binary may have made the instance already.
    if (!CommandLine::currentProcess())
    {
        EXPECT_TRUE(CommandLine::init());
    }
    ASSERT_NE(CommandLine::currentProcess(), nullptr);
    EXPECT_FALSE(CommandLine::currentProcess()->program().empty());

    const char* argv[] = { "other" };
    EXPECT_FALSE(CommandLine::init(1, argv));
    EXPECT_FALSE(CommandLine::init());
}

} // namespace base
