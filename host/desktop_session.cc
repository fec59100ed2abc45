/*
 * Maps a desktop control action to a constant string; a value outside the four named actions
 * yields "UNKNOWN" instead of failing.
 */
#include "host/desktop_session.h"

namespace host {

// static
const char* DesktopSession::controlToString(Control action)
{
    switch (action)
    {
        case Control::DISABLE:
            return "DISABLE";
        case Control::ENABLE:
            return "ENABLE";
        case Control::LOGOFF:
            return "LOGOFF";
        case Control::LOCK:
            return "LOCK";
        default:
            return "UNKNOWN";
    }
}

} // namespace host
