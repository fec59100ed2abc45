#ifndef BASE_WIN_SESSION_STATUS_H
#define BASE_WIN_SESSION_STATUS_H

#include <cstdint>

namespace base::win {

// The session-change code that accompanies a session-change control of the service.
enum class SessionStatus : uint32_t
{
    CONSOLE_CONNECT = 1,
    CONSOLE_DISCONNECT = 2,
    REMOTE_CONNECT = 3,
    REMOTE_DISCONNECT = 4,
    SESSION_LOGON = 5,
    SESSION_LOGOFF = 6,
    SESSION_LOCK = 7,
    SESSION_UNLOCK = 8,
    SESSION_REMOTE_CONTROL = 9,
    SESSION_CREATE = 10,
    SESSION_TERMINATE = 11
};

// The code's name for log lines; "UNKNOWN" for a value outside the table.
const char* sessionStatusToString(SessionStatus status);

} // namespace base::win

#endif // BASE_WIN_SESSION_STATUS_H
