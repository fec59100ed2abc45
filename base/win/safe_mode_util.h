#ifndef BASE_WIN_SAFE_MODE_UTIL_H
#define BASE_WIN_SAFE_MODE_UTIL_H

#include <string_view>

namespace base::win {

// Restarting into a reduced "safe mode" with networking. Linux boots have no such mode the service
// could choose, so switching it on fails with a warning; switching it off succeeds, as the next
// start is always a normal one.
class SafeModeUtil
{
public:
    static bool setSafeMode(bool enable);
    static bool setSafeModeService(std::u16string_view service_name, bool enable);

private:
    SafeModeUtil() = delete;
};

} // namespace base::win

#endif // BASE_WIN_SAFE_MODE_UTIL_H
