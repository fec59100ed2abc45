#ifndef BASE_WIN_SESSION_SOURCE_LOGIND_H
#define BASE_WIN_SESSION_SOURCE_LOGIND_H

#include "base/win/session_source.h"

#include <map>
#include <mutex>
#include <string_view>
#include <thread>

namespace base::win {

// Sessions of systemd-logind: the graphical sessions and the sessions on a seat (remote text
// logins have no desktop and are left out). Changes are found by comparing snapshots each time
// logind reports that its session list changed.
class SessionSourceLogind final : public SessionSource
{
public:
    SessionSourceLogind();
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

    std::mutex lock_;
    Listener* listener_ = nullptr;
    std::thread thread_;
    int stop_fd_ = -1;
};

} // namespace base::win

#endif // BASE_WIN_SESSION_SOURCE_LOGIND_H
