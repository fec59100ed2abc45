/*
 * Recognizes and parses decimal host IDs, unit by unit and without any locale.
 */
#include "base/peer/host_id.h"

#include <limits>

namespace base {

bool isHostId(std::u16string_view text)
{
    for (char16_t c : text)
    {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

HostId stringToHostId(std::u16string_view text)
{
    if (!text.empty() && text.front() == u'+')
        text.remove_prefix(1);

    if (text.empty())
        return 0;

    constexpr HostId kMax = std::numeric_limits<HostId>::max();
    HostId value = 0;

    for (char16_t c : text)
    {
        if (c < u'0' || c > u'9')
            return 0;

        const HostId digit = static_cast<HostId>(c - u'0');
        // Tested before multiplying, so the value never wraps: for a last digit of 6 the limit is
        // 1844674407370955160, and 1844674407370955161 is refused.
        if (value > (kMax - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }

    return value;
}

} // namespace base
