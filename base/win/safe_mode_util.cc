/*
 * Answers safe mode requests without changing any state: both calls return true when asked to
 * switch off, and log a warning and return false when asked to switch on.
 */
#include "base/win/safe_mode_util.h"

#include "base/logging.h"

namespace base::win {

// static
bool SafeModeUtil::setSafeMode(bool enable)
{
    if (!enable)
        return true;
    LOG(WARNING) << "Safe mode boot is not supported on this system";
    return false;
}

// static
bool SafeModeUtil::setSafeModeService(std::u16string_view service_name, bool enable)
{
    if (!enable)
        return true;
    LOG(WARNING) << "Safe mode boot is not supported on this system: the service '" << service_name
                 << "' cannot be registered for it";
    return false;
}

} // namespace base::win
