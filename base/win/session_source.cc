/*
 * Answers session queries from whatever list a source provides, and keeps the one source the
 * process shares. The two lookups call the virtual sessions() and scan its result, so a source
 * that only lists sessions gets both. The shared pointer is created on first demand and is only
 * touched under one mutex.
 */
#include "base/win/session_source.h"

#include "base/logging.h"
#include "base/win/session_source_logind.h"
#include "base/win/session_source_x_display.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>
#include <mutex>

namespace base::win {

namespace {

std::mutex& sourceLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<SessionSource>& installedSource()
{
    static std::shared_ptr<SessionSource> source;
    return source;
}

// The display of this process as the console session of the display's real user, decided from
// the display itself whenever its X server starts.
std::shared_ptr<SessionSource> givenDisplaySource()
{
    // getenv() returns null for an unset variable, and a std::string must not be built from null,
    // hence the empty fallbacks.
    const char* display_env = getenv("DISPLAY");
    const char* xauthority_env = getenv("XAUTHORITY");
    return std::make_shared<SessionSourceXDisplay>(display_env ? display_env : "",
                                                   xauthority_env ? xauthority_env : "");
}

} // namespace

bool SessionSource::session(SessionId id, SessionRecord* result)
{
    // On failure |result| stays untouched, whether the list was unreadable or the id absent.
    std::vector<SessionRecord> list;
    if (!sessions(&list))
        return false;

    for (SessionRecord& record : list)
    {
        if (record.id == id)
        {
            *result = std::move(record);
            return true;
        }
    }
    return false;
}

SessionId SessionSource::activeConsoleSessionId()
{
    std::vector<SessionRecord> list;
    if (!sessions(&list))
        return kInvalidSessionId;

    for (const SessionRecord& record : list)
    {
        if (record.console && record.state == ConnectState::ACTIVE)
            return record.id;
    }
    return kInvalidSessionId;
}

// static
std::shared_ptr<SessionSource> SessionSource::current()
{
    std::lock_guard lock(sourceLock());
    std::shared_ptr<SessionSource>& source = installedSource();
    if (!source)
    {
        // sd_booted() is negative on error, which also selects the display source.
        if (sd_booted() > 0)
        {
            source = std::make_shared<SessionSourceLogind>();
        }
        else
        {
            source = givenDisplaySource();
        }
    }
    // Callers get their own reference, so a later setCurrent() does not destroy a source still in
    // use.
    return source;
}

// static
void SessionSource::setCurrent(std::shared_ptr<SessionSource> source)
{
    std::lock_guard lock(sourceLock());
    installedSource() = std::move(source);
}

} // namespace base::win
