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

} // namespace client
