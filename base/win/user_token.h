#ifndef BASE_WIN_USER_TOKEN_H
#define BASE_WIN_USER_TOKEN_H

#include "base/win/session_source.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace base::win {

// Who a process runs as and in which session: the account (uid, gid, groups, home, shell) and the
// session's display, display authority and runtime folder. Processes started with a token get
// exactly that identity and environment.
class UserToken
{
public:
    UserToken() = default;

    // The logged-on user of a session; false (with a warning) when the session does not exist or
    // nobody is logged on to it.
    static bool forSession(SessionId session_id, UserToken* result);
    // The identity of this process, without a session.
    static UserToken forCurrentProcess();

    // Keeps the identity and takes the display, authority file and runtime folder of
    // |session_id|; false when the session does not exist.
    bool setSession(SessionId session_id);

    bool isValid() const { return uid_ != static_cast<uid_t>(-1); }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    const std::vector<gid_t>& groups() const { return groups_; }
    const std::string& userName() const { return user_name_; }
    const std::string& home() const { return home_; }
    SessionId sessionId() const { return session_id_; }
    const std::string& display() const { return display_; }
    const std::string& xauthority() const { return xauthority_; }
    const std::string& runtimeDir() const { return runtime_dir_; }

    // The environment of a process started with the token, as "NAME=value" entries: the user's
    // HOME, USER, LOGNAME, SHELL and PATH, the session's DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR,
    // desktop (XDG_SESSION_DESKTOP) and bus address, and the locale of this process.
    std::vector<std::string> environment() const;

private:
    bool fromAccount(uid_t uid);
    void takeSession(const SessionRecord& record);

    uid_t uid_ = static_cast<uid_t>(-1);
    gid_t gid_ = static_cast<gid_t>(-1);
    std::vector<gid_t> groups_;
    std::string user_name_;
    std::string home_;
    std::string shell_;
    SessionId session_id_ = kInvalidSessionId;
    std::string display_;
    std::string xauthority_;
    std::string runtime_dir_;
    std::string desktop_;
};

} // namespace base::win

#endif // BASE_WIN_USER_TOKEN_H
