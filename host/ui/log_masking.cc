/*
 * Decides by the variable's name alone whether its value is shown or replaced.
 */
#include "host/ui/log_masking.h"

#include "base/strings/string_util.h"

namespace host {

std::string maskedEnvironmentValue(std::string_view name, std::string_view value)
{
    static constexpr std::string_view kSecretMarks[] = { "PASS", "TOKEN", "SECRET", "KEY" };

    const std::string upper_name = base::toUpperASCII(name);
    for (std::string_view mark : kSecretMarks)
    {
        // The mask has a fixed length, so it does not give away the value's.
        if (upper_name.find(mark) != std::string::npos)
            return value.empty() ? std::string() : std::string("********");
    }
    return std::string(value);
}

} // namespace host
