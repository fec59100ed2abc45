/*
 * Gathers who a user is and which session they are in, and turns both into "NAME=value" strings.
 * fromAccount() fills the ids, groups, home and shell from the password database, takeSession()
 * fills the display and runtime fields from a session record, and neither touches the other's
 * fields. That lets setSession() move a token to another session without changing its user.
 */
#include "base/win/user_token.h"

#include "base/logging.h"
#include "base/win/user_account.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace base::win {

// static
bool UserToken::forSession(SessionId session_id, UserToken* result)
{
    SessionRecord record;
    if (!SessionSource::current()->session(session_id, &record))
    {
        PLOG_CODE(WARNING, ENOENT) << "WTSQueryUserToken failed";
        return false;
    }
    if (record.user_name.empty() || record.uid == static_cast<uid_t>(-1))
    {
        PLOG_CODE(WARNING, ENOENT) << "WTSQueryUserToken failed: no user in session " << session_id;
        return false;
    }

    // Filled as a local and moved out at the end, so |result| stays unchanged on failure.
    UserToken token;
    if (!token.fromAccount(record.uid))
    {
        LOG(WARNING) << "WTSQueryUserToken failed: no account for uid " << record.uid;
        return false;
    }
    token.takeSession(record);
    *result = std::move(token);
    return true;
}

// static
UserToken UserToken::forCurrentProcess()
{
    UserToken token;
    if (!token.fromAccount(geteuid()))
    {
        // A uid without a password entry still gets a token with this process's ids. The name,
        // home and shell stay empty, and environment() puts "/" and "/bin/sh" for the last two.
        token.uid_ = geteuid();
        token.gid_ = getegid();
        token.groups_.assign(1, token.gid_);
    }
    return token;
}

bool UserToken::setSession(SessionId session_id)
{
    SessionRecord record;
    if (!SessionSource::current()->session(session_id, &record))
        return false;
    takeSession(record);
    return true;
}

bool UserToken::fromAccount(uid_t uid)
{
    UserAccount account;
    if (!UserAccount::fromUid(uid, &account))
        return false;

    std::vector<gid_t> groups;
    // When the full list cannot be had, the primary group alone is kept.
    if (!account.groups(&groups))
        groups.assign(1, account.gid);

    // The members are set only after the account was found, so a false return leaves the token as
    // it was.
    uid_ = account.uid;
    gid_ = account.gid;
    groups_ = std::move(groups);
    user_name_ = account.name;
    home_ = account.home;
    shell_ = account.shell;
    return true;
}

void UserToken::takeSession(const SessionRecord& record)
{
    session_id_ = record.id;
    display_ = record.display;
    xauthority_ = record.xauthority;
    runtime_dir_ = record.runtime_dir;
    desktop_ = record.desktop;
}

std::vector<std::string> UserToken::environment() const
{
    std::vector<std::string> result;
    // An empty value leaves the variable out rather than setting it to nothing.
    auto add = [&result](const char* name, const std::string& value) {
        if (!value.empty())
            result.push_back(std::string(name) + "=" + value);
    };

    add("HOME", home_.empty() ? std::string("/") : home_);
    add("USER", user_name_);
    add("LOGNAME", user_name_);
    add("SHELL", shell_.empty() ? std::string("/bin/sh") : shell_);
    add("PATH", "/usr/local/bin:/usr/bin:/bin");
    add("DISPLAY", display_);
    add("XAUTHORITY", xauthority_);
    add("XDG_RUNTIME_DIR", runtime_dir_);
    // The desktop agent applies appearance changes through this desktop's own settings.
    add("XDG_SESSION_DESKTOP", desktop_);
    // Ids from 0x80000000 up get no variable, nor does a token without a session.
    if (session_id_ != kInvalidSessionId && session_id_ < 0x80000000u)
        add("XDG_SESSION_ID", std::to_string(session_id_));

    if (!runtime_dir_.empty())
    {
        const std::string bus = runtime_dir_ + "/bus";
        struct stat info;
        // For the runtime folder /run/user/1000 the address is "unix:path=/run/user/1000/bus",
        // given only when a socket exists there.
        if (stat(bus.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            add("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus);
    }

    // The language comes from this process's environment, not from the account.
    for (const char* name : { "LANG", "LC_ALL", "LANGUAGE" })
    {
        const char* value = getenv(name);
        if (value)
            add(name, value);
    }
    return result;
}

} // namespace base::win
