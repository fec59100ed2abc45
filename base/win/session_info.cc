/*
 * Looks up one session by its id in the current source and keeps the record if there is one. The
 * accessors never fail: without a record they give DISCONNECTED or empty strings. A caller that
 * must tell a missing session from a disconnected one without a user has to ask isValid().
 */
#include "base/win/session_info.h"

#include "base/logging.h"
#include "base/strings/unicode.h"

#include <cerrno>

namespace base::win {

SessionInfo::SessionInfo(SessionId session_id)
{
    SessionRecord record;
    if (!SessionSource::current()->session(session_id, &record))
    {
        PLOG_CODE(WARNING, ENOENT) << "WTSQuerySessionInformationW failed";
        // Leaves info_ unset, which is what isValid() and the accessors' fallbacks go by.
        return;
    }
    info_ = std::move(record);
}

SessionInfo::~SessionInfo() = default;

ConnectState SessionInfo::connectState() const
{
    return info_ ? info_->state : ConnectState::DISCONNECTED;
}

std::string SessionInfo::winStationName() const
{
    return info_ ? info_->name : std::string();
}

std::u16string SessionInfo::domainW() const
{
    return utf16FromUtf8(domain());
}

std::string SessionInfo::domain() const
{
    return info_ ? info_->domain : std::string();
}

std::u16string SessionInfo::userNameW() const
{
    return utf16FromUtf8(userName());
}

std::string SessionInfo::userName() const
{
    return info_ ? info_->user_name : std::string();
}

// static
const char* SessionInfo::connectStateToString(ConnectState state)
{
    switch (state)
    {
        case ConnectState::ACTIVE: return "ACTIVE";
        case ConnectState::CONNECTED: return "CONNECTED";
        case ConnectState::CONNECT_QUERY: return "CONNECT_QUERY";
        case ConnectState::SHADOW: return "SHADOW";
        case ConnectState::DISCONNECTED: return "DISCONNECTED";
        case ConnectState::IDLE: return "IDLE";
        case ConnectState::LISTEN: return "LISTEN";
        case ConnectState::RESET: return "RESET";
        case ConnectState::DOWN: return "DOWN";
        case ConnectState::INIT: return "INIT";
    }
    // Reached by a number outside the listed states, for example 10 cast to ConnectState. Without
    // a default label, a compiler can warn when a new state is not handled above.
    return "UNKNOWN";
}

} // namespace base::win
