/*
 * Maps a numeric session-change code to a string literal, so the caller gets a static pointer that
 * it must not free.
 */
#include "base/win/session_status.h"

namespace base::win {

const char* sessionStatusToString(SessionStatus status)
{
    switch (status)
    {
        case SessionStatus::CONSOLE_CONNECT: return "CONSOLE_CONNECT";
        case SessionStatus::CONSOLE_DISCONNECT: return "CONSOLE_DISCONNECT";
        case SessionStatus::REMOTE_CONNECT: return "REMOTE_CONNECT";
        case SessionStatus::REMOTE_DISCONNECT: return "REMOTE_DISCONNECT";
        case SessionStatus::SESSION_LOGON: return "SESSION_LOGON";
        case SessionStatus::SESSION_LOGOFF: return "SESSION_LOGOFF";
        case SessionStatus::SESSION_LOCK: return "SESSION_LOCK";
        case SessionStatus::SESSION_UNLOCK: return "SESSION_UNLOCK";
        case SessionStatus::SESSION_REMOTE_CONTROL: return "SESSION_REMOTE_CONTROL";
        case SessionStatus::SESSION_CREATE: return "SESSION_CREATE";
        case SessionStatus::SESSION_TERMINATE: return "SESSION_TERMINATE";
    }
    // Reached when a raw number was cast to the enum without a matching enumerator: 12, for
    // example, passes every case and ends here.
    return "UNKNOWN";
}

} // namespace base::win
