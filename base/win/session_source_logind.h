#ifndef BASE_WIN_SESSION_SOURCE_LOGIND_H
#define BASE_WIN_SESSION_SOURCE_LOGIND_H

#include "base/win/session_source.h"

#include <systemd/sd-bus.h>

#include <map>
#include <mutex>
#include <string_view>
#include <thread>

namespace base::win {

// Sessions of systemd-logind: the graphical sessions and the sessions on a seat (remote text
// logins have no desktop and are left out). Changes are found by comparing snapshots each time
// logind reports that its session list changed; locks and unlocks come from the LockedHint of
// the session objects on the system bus.
class SessionSourceLogind final : public SessionSource
{
public:
    // |bus_address| empty: the system bus; tests name a private bus with a stand-in of logind.
    explicit SessionSourceLogind(std::string bus_address = std::string());
    ~SessionSourceLogind() override;

    // Numeric session names are their own ids; a name "c<N>" (sessions without an audit id)
    // becomes 0x80000000 + N; other names have no id.
    static SessionId sessionIdFromName(std::string_view name);

    // Session changes between two snapshots, in the order a listener should see them.
    static std::vector<std::pair<SessionStatus, SessionId>> compare(
        const std::vector<SessionRecord>& before, const std::vector<SessionRecord>& after);

    // SessionSource implementation.
    bool sessions(std::vector<SessionRecord>* result) override;
    SessionId activeConsoleSessionId() override;
    bool startWatching(Listener* listener) override;
    void stopWatching() override;

private:
    void watch(int monitor_fd, void* monitor);
    bool watchLocks();
    static int onPropertiesChanged(sd_bus_message* message, void* userdata, sd_bus_error* error);
    void deliver(SessionStatus status, SessionId session_id);

    const std::string bus_address_;
    // Used on the watching thread once it runs.
    sd_bus* bus_ = nullptr;
    sd_bus_slot* lock_slot_ = nullptr;
    std::map<SessionId, bool> locked_;

    std::mutex lock_;
    Listener* listener_ = nullptr;
    std::thread thread_;
    int stop_fd_ = -1;
};

} // namespace base::win

#endif // BASE_WIN_SESSION_SOURCE_LOGIND_H
