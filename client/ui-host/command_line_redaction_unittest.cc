/*
 * Checks the two ways of hiding the password option's value: redactedArguments, which returns a
 * changed copy, and hidePasswordArgument, which writes over the caller's own bytes. Each test
 * feeds a table of argument lists to one of them and compares whole lists, so a neighbouring
 * argument changed by mistake fails just like a value left readable.
 */
#include "client/ui-host/command_line_redaction.h"

#include <gtest/gtest.h>

namespace client {

TEST(CommandLineRedactionTest, HidesEveryFormOfThePasswordValue)
{
    struct Case
    {
        std::vector<std::u16string> in;
        std::vector<std::u16string> out;
    };
    // The mask is five asterisks whatever the value, even an empty one, so its length does not
    // show either.
    const Case cases[] = {
        { { u"ravlin", u"--password=x" }, { u"ravlin", u"--password=*****" } },
        { { u"ravlin", u"--password", u"x", u"--hidden" },
          { u"ravlin", u"--password", u"*****", u"--hidden" } },
        { { u"ravlin", u"--PASSWORD=x" }, { u"ravlin", u"--PASSWORD=*****" } },
        { { u"ravlin", u"-password=" }, { u"ravlin", u"-password=*****" } },
        // A value that looks like a switch is still the value.
        { { u"ravlin", u"--password", u"--hidden" }, { u"ravlin", u"--password", u"*****" } },
        // Nothing follows: nothing to hide.
        { { u"ravlin", u"--password" }, { u"ravlin", u"--password" } },
        // Other options and plain arguments stay as they are.
        { { u"ravlin", u"--passwords=x", u"password", u"--username=x" },
          { u"ravlin", u"--passwords=x", u"password", u"--username=x" } },
    };

    for (const Case& test : cases)
        EXPECT_EQ(redactedArguments(test.in), test.out);
}

TEST(CommandLineRedactionTest, OverwritesThePasswordInTheProgramsOwnArguments)
{
    struct Case
    {
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // Here the mask has one asterisk per byte: s, the two bytes C3 A9 and "cret" make 1 + 2 + 4 =
    // 7.
    const Case cases[] = {
        { { "ravlin", "--password=s\xC3\xA9" "cret", "--port=1" },
          { "ravlin", "--password=*******", "--port=1" } },
        { { "ravlin", "-Password", "secret", "secret" }, { "ravlin", "-Password", "******", "secret" } },
        // A value that is no UTF-8 is hidden all the same.
        { { "ravlin", "--password=\xFF\xFE" }, { "ravlin", "--password=**" } },
        { { "ravlin", "--username=password", "--password" },
          { "ravlin", "--username=password", "--password" } },
    };

    for (const Case& test : cases)
    {
        // The call writes through the pointers, so it gets a copy; storage must not be resized
        // once they are taken.
        std::vector<std::string> storage = test.in;
        std::vector<char*> argv;
        for (std::string& argument : storage)
            argv.push_back(argument.data());
        hidePasswordArgument(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(storage, test.out);
    }
}

} // namespace client
