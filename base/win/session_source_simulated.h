#ifndef BASE_WIN_SESSION_SOURCE_SIMULATED_H
#define BASE_WIN_SESSION_SOURCE_SIMULATED_H

#include "base/win/session_source.h"

#include <mutex>

namespace base::win {

// Sessions from a script: tests set the list, and each event they post reaches the listener on
// the calling thread, as the real source delivers on its watching thread.
class SessionSourceSimulated final : public SessionSource
{
public:
    SessionSourceSimulated() = default;
    ~SessionSourceSimulated() override = default;

    void setSessions(std::vector<SessionRecord> sessions);
    // An unreadable list, as when the system's session service is gone.
    void setFailing(bool failing);
    // Tells the listener, if one watches; false when none does.
    bool postEvent(SessionStatus status, SessionId session_id);

    // SessionSource implementation.
    bool sessions(std::vector<SessionRecord>* result) override;
    bool startWatching(Listener* listener) override;
    void stopWatching() override;

private:
    std::mutex lock_;
    std::vector<SessionRecord> sessions_;
    bool failing_ = false;
    Listener* listener_ = nullptr;
};

} // namespace base::win

#endif // BASE_WIN_SESSION_SOURCE_SIMULATED_H
