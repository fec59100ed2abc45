/*
 * Keeps a scripted session list, a failure flag and one listener under a single mutex; posting an
 * event leaves the list as it is, so a listener that reads it sees what setSessions last stored.
 */
#include "base/win/session_source_simulated.h"

namespace base::win {

void SessionSourceSimulated::setSessions(std::vector<SessionRecord> sessions)
{
    std::lock_guard lock(lock_);
    sessions_ = std::move(sessions);
}

void SessionSourceSimulated::setFailing(bool failing)
{
    std::lock_guard lock(lock_);
    failing_ = failing;
}

bool SessionSourceSimulated::postEvent(SessionStatus status, SessionId session_id)
{
    Listener* listener;
    {
        std::lock_guard lock(lock_);
        // Copied so the call below runs unlocked: a listener that calls sessions() would otherwise
        // deadlock on |lock_|.
        listener = listener_;
    }
    if (!listener)
        return false;
    listener->onSessionEvent(status, session_id);
    return true;
}

bool SessionSourceSimulated::sessions(std::vector<SessionRecord>* result)
{
    std::lock_guard lock(lock_);
    // On failure |*result| keeps its old contents.
    if (failing_)
        return false;
    *result = sessions_;
    return true;
}

bool SessionSourceSimulated::startWatching(Listener* listener)
{
    std::lock_guard lock(lock_);
    // Replaces any earlier listener.
    listener_ = listener;
    return true;
}

void SessionSourceSimulated::stopWatching()
{
    std::lock_guard lock(lock_);
    listener_ = nullptr;
}

} // namespace base::win
