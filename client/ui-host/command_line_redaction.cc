#include "client/ui-host/command_line_redaction.h"

#include "base/command_line.h"

#include <algorithm>

namespace client {

namespace {

constexpr char16_t kPasswordSwitch[] = u"password";
constexpr char16_t kHidden[] = u"*****";

bool isPasswordName(std::u16string_view name)
{
    const std::u16string_view expected(kPasswordSwitch);
    return name.size() == expected.size() &&
           std::equal(name.begin(), name.end(), expected.begin(), [](char16_t a, char16_t b) {
               return (a >= u'A' && a <= u'Z' ? a - u'A' + u'a' : a) == b;
           });
}

} // namespace

std::vector<std::u16string> redactedArguments(const std::vector<std::u16string>& arguments)
{
    std::vector<std::u16string> result = arguments;
    for (size_t i = 0; i < result.size(); ++i)
    {
        std::u16string& argument = result[i];
        const size_t prefix = base::getSwitchPrefixLength(argument);
        if (prefix == 0)
            continue;

        const size_t equals = argument.find(u'=', prefix);
        const std::u16string_view name =
            std::u16string_view(argument).substr(prefix, equals == std::u16string::npos ?
                                                             std::u16string::npos :
                                                             equals - prefix);
        if (!isPasswordName(name))
            continue;

        if (equals != std::u16string::npos)
        {
            argument.replace(equals + 1, std::u16string::npos, kHidden);
        }
        else if (i + 1 < result.size())
        {
            // The value is the next argument.
            result[i + 1] = kHidden;
            ++i;
        }
    }
    return result;
}

} // namespace client
