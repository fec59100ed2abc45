#ifndef BASE_WIN_SESSION_SOURCE_X_DISPLAY_H
#define BASE_WIN_SESSION_SOURCE_X_DISPLAY_H

#include "base/win/session_source.h"

namespace base::win {

// One given X display (a local server, an Xvfb) presented as the active console session of one
// user, for machines without a session manager. Without a display there is no session.
class SessionSourceXDisplay final : public SessionSource
{
public:
    static constexpr SessionId kSessionId = 1;

    SessionSourceXDisplay(std::string display, std::string xauthority, uid_t uid);
    ~SessionSourceXDisplay() override = default;

    // SessionSource implementation.
    bool sessions(std::vector<SessionRecord>* result) override;
    bool startWatching(Listener* listener) override;
    void stopWatching() override;

private:
    const std::string display_;
    const std::string xauthority_;
    const uid_t uid_;
};

} // namespace base::win

#endif // BASE_WIN_SESSION_SOURCE_X_DISPLAY_H
