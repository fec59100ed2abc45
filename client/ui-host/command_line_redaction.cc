#include "client/ui-host/command_line_redaction.h"

#include "base/command_line.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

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

// Where the password option's values stand: the argument and the offset of the value in it.
std::vector<std::pair<size_t, size_t>> passwordValues(const std::vector<std::u16string>& arguments)
{
    std::vector<std::pair<size_t, size_t>> values;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::u16string& argument = arguments[i];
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
            values.emplace_back(i, equals + 1);
        }
        else if (i + 1 < arguments.size())
        {
            // The value is the next argument.
            values.emplace_back(i + 1, 0);
            ++i;
        }
    }
    return values;
}

} // namespace

std::vector<std::u16string> redactedArguments(const std::vector<std::u16string>& arguments)
{
    std::vector<std::u16string> result = arguments;
    for (const auto& [index, offset] : passwordValues(arguments))
        result[index].replace(offset, std::u16string::npos, kHidden);
    return result;
}

void hidePasswordArgument(int argc, char* argv[])
{
    // Byte for byte: the switch is ASCII, so offsets stay byte offsets whatever the encoding of
    // the rest.
    std::vector<std::u16string> arguments;
    for (int i = 0; i < argc; ++i)
    {
        const std::string_view bytes(argv[i]);
        arguments.emplace_back(bytes.begin(), bytes.end());
    }

    // The value keeps its length: the arguments lie end to end in the memory the system shows.
    for (const auto& [index, offset] : passwordValues(arguments))
    {
        char* value = argv[index] + offset;
        std::fill(value, value + strlen(value), '*');
    }
}

} // namespace client
