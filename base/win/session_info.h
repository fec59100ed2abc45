#ifndef BASE_WIN_SESSION_INFO_H
#define BASE_WIN_SESSION_INFO_H

#include "base/win/session_source.h"

#include <optional>
#include <string>

namespace base::win {

// The information of one session, read once at construction from the process's session source.
class SessionInfo
{
public:
    explicit SessionInfo(SessionId session_id);
    ~SessionInfo();

    SessionInfo(const SessionInfo&) = delete;
    SessionInfo& operator=(const SessionInfo&) = delete;

    bool isValid() const { return info_.has_value(); }

    // DISCONNECTED when no information is held.
    ConnectState connectState() const;
    std::string winStationName() const;
    std::u16string domainW() const;
    std::string domain() const;
    std::u16string userNameW() const;
    std::string userName() const;

    static const char* connectStateToString(ConnectState state);

private:
    std::optional<SessionRecord> info_;
};

} // namespace base::win

#endif // BASE_WIN_SESSION_INFO_H
