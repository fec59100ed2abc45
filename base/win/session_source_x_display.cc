#include "base/win/session_source_x_display.h"

#include "base/logging.h"
#include "base/win/user_account.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

namespace base::win {

namespace {

constexpr uid_t kNoUser = static_cast<uid_t>(-1);
constexpr gid_t kNoGroup = static_cast<gid_t>(-1);

template <typename T>
std::optional<T> numberFromEnvironment(const char* name)
{
    const char* text = getenv(name);
    if (!text || !*text)
        return std::nullopt;

    const std::string_view view(text);
    T value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size() || value == static_cast<T>(-1))
        return std::nullopt;
    return value;
}

std::optional<SessionSourceXDisplay::DisplayUser> ownerOf(const std::string& path,
                                                          const std::string& source)
{
    struct stat info;
    if (path.empty() || lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return SessionSourceXDisplay::DisplayUser{ info.st_uid, info.st_gid, source + " " + path };
}

// The number of a display served on this computer (":0", ":1.0", "unix:2"); nothing for a
// display of another host.
std::optional<std::string> localDisplayNumber(const std::string& display)
{
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix")
        return std::nullopt;

    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return number;
}

} // namespace

SessionSourceXDisplay::SessionSourceXDisplay(std::string display, std::string xauthority,
                                             uid_t uid, gid_t gid)
    : display_(std::move(display)),
      xauthority_(std::move(xauthority)),
      uid_(uid),
      gid_(gid)
{
    // Nothing.
}

// static
std::optional<SessionSourceXDisplay::DisplayUser> SessionSourceXDisplay::findDisplayUser(
    const std::string& display, const std::string& xauthority)
{
    if (!xauthority.empty())
    {
        // The file itself, not what a link names: whoever made the link chose the file.
        if (std::optional<DisplayUser> user = ownerOf(xauthority, "the owner of XAUTHORITY"))
            return user;
    }

    if (std::optional<uid_t> uid = numberFromEnvironment<uid_t>("SUDO_UID"))
    {
        return DisplayUser{ *uid, numberFromEnvironment<gid_t>("SUDO_GID").value_or(kNoGroup),
                            "SUDO_UID, the user who started the service" };
    }

    if (std::optional<std::string> number = localDisplayNumber(display))
    {
        if (std::optional<DisplayUser> user =
                ownerOf("/tmp/.X11-unix/X" + *number, "the owner of the display's socket"))
        {
            return user;
        }
        if (std::optional<DisplayUser> user =
                ownerOf("/tmp/.X" + *number + "-lock", "the owner of the display's lock file"))
        {
            return user;
        }
    }

    return std::nullopt;
}

bool SessionSourceXDisplay::sessions(std::vector<SessionRecord>* result)
{
    result->clear();
    if (display_.empty() || uid_ == kNoUser)
        return true;

    SessionRecord record;
    record.id = kSessionId;
    record.state = ConnectState::ACTIVE;
    record.name = "console";
    record.domain = localHostName();
    record.uid = uid_;
    record.gid = gid_;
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
