#include "base/win/session_source_x_display.h"

#include "base/win/user_account.h"

#include <cstdlib>

namespace base::win {

SessionSourceXDisplay::SessionSourceXDisplay(std::string display, std::string xauthority,
                                             uid_t uid)
    : display_(std::move(display)),
      xauthority_(std::move(xauthority)),
      uid_(uid)
{
    // Nothing.
}

bool SessionSourceXDisplay::sessions(std::vector<SessionRecord>* result)
{
    result->clear();
    if (display_.empty())
        return true;

    SessionRecord record;
    record.id = kSessionId;
    record.state = ConnectState::ACTIVE;
    record.name = "console";
    record.domain = localHostName();
    record.uid = uid_;
    record.display = display_;
    record.xauthority = xauthority_;
    record.console = true;

    UserAccount account;
    if (UserAccount::fromUid(uid_, &account))
    {
        record.user_name = account.name;
        record.gid = account.gid;
        record.home = account.home;
    }

    record.runtime_dir = userRuntimeDirectory(uid_);
    if (record.runtime_dir.empty() && uid_ == geteuid())
    {
        const char* runtime_dir = getenv("XDG_RUNTIME_DIR");
        if (runtime_dir)
            record.runtime_dir = runtime_dir;
    }

    result->push_back(std::move(record));
    return true;
}

bool SessionSourceXDisplay::startWatching(Listener* /* listener */)
{
    // The one session neither comes nor goes.
    return true;
}

void SessionSourceXDisplay::stopWatching()
{
    // Nothing to stop.
}

} // namespace base::win
