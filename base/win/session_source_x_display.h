#ifndef BASE_WIN_SESSION_SOURCE_X_DISPLAY_H
#define BASE_WIN_SESSION_SOURCE_X_DISPLAY_H

#include "base/win/session_source.h"

#include <optional>

namespace base::win {

// One given X display (a local server, an Xvfb) presented as the active console session of one
// user, for machines without a session manager. Without a display there is no session.
class SessionSourceXDisplay final : public SessionSource
{
public:
    static constexpr SessionId kSessionId = 1;

    // Who uses a display, and what told us so.
    struct DisplayUser
    {
        uid_t uid = static_cast<uid_t>(-1);
        gid_t gid = static_cast<gid_t>(-1);
        std::string source;
    };

    // |gid| is used only when the password database has no entry for |uid|.
    SessionSourceXDisplay(std::string display, std::string xauthority, uid_t uid,
                          gid_t gid = static_cast<gid_t>(-1));
    ~SessionSourceXDisplay() override = default;

    // The display's real user: the owner of its authority file, else the user who started this
    // process through sudo (SUDO_UID, SUDO_GID), else the owner of the display's socket or lock
    // file. Nothing when none of them names a user.
    static std::optional<DisplayUser> findDisplayUser(const std::string& display,
                                                      const std::string& xauthority);

    // SessionSource implementation.
    bool sessions(std::vector<SessionRecord>* result) override;
    bool startWatching(Listener* listener) override;
    void stopWatching() override;

private:
    const std::string display_;
    const std::string xauthority_;
    const uid_t uid_;
    const gid_t gid_;
};

} // namespace base::win

#endif // BASE_WIN_SESSION_SOURCE_X_DISPLAY_H
