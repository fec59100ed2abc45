#include "base/win/session_source_x_display.h"

#include "base/files/scoped_fd.h"
#include "base/logging.h"
#include "base/win/user_account.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace base::win {

namespace {

constexpr char kSocketDirectory[] = "/tmp/.X11-unix";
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

// Connects the blocking socket |fd|, waiting at most |deadline| for a listener whose backlog is
// full; |full| tells whether that is what failed. A Unix socket's connect never goes on in
// the background (without blocking it fails at once on a full backlog, and nothing then tells
// when there is room), so the wait is bounded by the send timeout, which the kernel applies to
// it; the listener taking the connection ends the wait at once.
bool connectWithin(int fd, const sockaddr* address, socklen_t length,
                   std::chrono::milliseconds deadline, bool* full)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + deadline;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now());
        if (left.count() <= 0)
        {
            *full = true;
            return false;
        }
        // Never zero, which would mean no limit.
        const timeval timeout = { static_cast<time_t>(left.count() / 1000000),
                                  static_cast<suseconds_t>(left.count() % 1000000) };
        if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) != 0)
            return false;
        if (connect(fd, address, length) == 0)
            break;
        if (errno == EINTR)
            continue;
        *full = errno == EAGAIN || errno == EINPROGRESS;
        return false;
    }

    // Whoever uses the connection sets its own limits.
    const timeval none = {};
    return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof(none)) == 0;
}

// A connection to the process listening on the Unix socket at |address| (|size| bytes of it, a
// leading zero for an abstract name), with that process's credentials in |server|; none when
// nothing takes the connection, or when the listener's socket is bound to another name than
// |bound_name|: a second name of another program's socket, left after its own name went, is no
// display's. Without |wait| it never blocks: a server whose backlog is full counts as not up now.
// With it, it waits for room in the backlog up to kConnectDeadline. |full| tells whether a full
// backlog is what failed.
base::ScopedFd connectToListener(const char* address, size_t size, std::string_view bound_name,
                                 bool wait, SessionSourceXDisplay::DisplayServer* server,
                                 bool* full)
{
    *full = false;
    sockaddr_un socket_address = {};
    socket_address.sun_family = AF_UNIX;
    if (size > sizeof(socket_address.sun_path))
        return base::ScopedFd();
    memcpy(socket_address.sun_path, address, size);

    base::ScopedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0));
    if (!fd.isValid())
        return base::ScopedFd();

    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + size);
    const sockaddr* generic_address = reinterpret_cast<const sockaddr*>(&socket_address);
    if (wait)
    {
        if (!connectWithin(fd.get(), generic_address, length,
                           SessionSourceXDisplay::kConnectDeadline, full))
        {
            return base::ScopedFd();
        }
    }
    else if (connect(fd.get(), generic_address, length) != 0)
    {
        *full = errno == EAGAIN;
        return base::ScopedFd();
    }

    ucred credentials = {};
    socklen_t credentials_size = sizeof(credentials);
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &credentials_size) != 0 ||
        credentials.pid <= 0)
    {
        return base::ScopedFd();
    }

    // The name the listener bound, as the kernel keeps it with the socket, whatever name led here.
    sockaddr_un peer = {};
    socklen_t peer_length = sizeof(peer);
    if (getpeername(fd.get(), reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0 ||
        peer_length < offsetof(sockaddr_un, sun_path))
    {
        return base::ScopedFd();
    }
    size_t peer_size = peer_length - offsetof(sockaddr_un, sun_path);
    if (peer_size > 0 && peer.sun_path[0] != '\0')
        peer_size = strnlen(peer.sun_path, peer_size);
    if (std::string_view(peer.sun_path, peer_size) != bound_name)
    {
        LOG(WARNING) << "The socket at a display's place belongs to another program's name";
        return base::ScopedFd();
    }

    *server = SessionSourceXDisplay::DisplayServer{ credentials.pid, credentials.uid,
                                                    credentials.gid };
    return fd;
}

// A connection to the listener of the socket file |name| in |directory| when the file is what it
// claims: a socket itself (neither the folder nor the file a link, the file of no other name)
// whose owner is the listener's user. Anyone may put a link to another program's socket in a
// folder that all may write to; the connection is made to the file checked, not to whatever the
// path names later.
base::ScopedFd connectToListenerOfFile(const char* directory, const std::string& name, bool wait,
                                       SessionSourceXDisplay::DisplayServer* server, bool* full)
{
    *full = false;
    const base::ScopedFd directory_fd(
        open(directory, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory_fd.isValid())
        return base::ScopedFd();
    const base::ScopedFd file_fd(
        openat(directory_fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file_fd.isValid())
        return base::ScopedFd();

    struct stat info;
    if (fstat(file_fd.get(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_nlink != 1)
        return base::ScopedFd();

    const std::string path = "/proc/self/fd/" + std::to_string(file_fd.get());
    const std::string bound_name = std::string(directory) + "/" + name;
    base::ScopedFd fd =
        connectToListener(path.c_str(), path.size() + 1, bound_name, wait, server, full);
    if (fd.isValid() && server->uid != info.st_uid)
        return base::ScopedFd();
    return fd;
}

// A connection to the X server of a local display where the X library looks, in its order: the
// abstract name (which no file can stand in for) first, then the file. A listener that |accept|
// refuses is passed over for the next place. With |wait|, so is one whose backlog is full, as a
// listener that never accepts keeps it: it is waited for (up to the deadline) only when the file
// gives no connection either.
base::ScopedFd connectToDisplayServer(
    const std::string& display, bool wait,
    const std::function<bool(const SessionSourceXDisplay::DisplayServer&)>& accept,
    SessionSourceXDisplay::DisplayServer* server)
{
    std::optional<std::string> number = localDisplayNumber(display);
    if (!number)
        return base::ScopedFd();

    const std::string name = "X" + *number;
    const std::string abstract = std::string(1, '\0') + kSocketDirectory + "/" + name;
    const std::string file = std::string(kSocketDirectory) + "/" + name;
    const auto deadline_ms =
        std::chrono::milliseconds(SessionSourceXDisplay::kConnectDeadline).count();
    const auto held = [&](const char* place) {
        LOG(WARNING) << "The " << place << " of display '" << display << "' is held by uid "
                     << server->uid << ": not used";
    };

    bool full = false;
    base::ScopedFd fd =
        connectToListener(abstract.data(), abstract.size(), abstract, false, server, &full);
    if (fd.isValid())
    {
        if (accept(*server))
        {
            // Made without waiting; handed over as a connection made with it.
            if (wait)
                fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        held("abstract socket name");
    }
    const bool abstract_full = full && wait;

    fd = connectToListenerOfFile(kSocketDirectory, name, wait, server, &full);
    if (fd.isValid())
    {
        if (accept(*server))
        {
            if (abstract_full)
            {
                LOG(WARNING) << "The listener at the abstract socket name @" << abstract.substr(1)
                             << " of display '" << display << "' takes no connection (its "
                             << "backlog is full): passed over for the socket file " << file;
            }
            return fd;
        }
        held("socket file");
    }
    else if (full && wait)
    {
        LOG(WARNING) << "The listener at the socket file " << file << " of display '" << display
                     << "' took no connection within " << deadline_ms << " ms: not used";
    }
    if (!abstract_full)
        return base::ScopedFd();

    // Nothing else to be had: the server may yet take the connection there.
    fd = connectToListener(abstract.data(), abstract.size(), abstract, true, server, &full);
    if (fd.isValid())
    {
        if (accept(*server))
            return fd;
        held("abstract socket name");
    }
    else if (full)
    {
        LOG(WARNING) << "The listener at the abstract socket name @" << abstract.substr(1)
                     << " of display '" << display << "' took no connection within "
                     << deadline_ms << " ms: not used";
    }
    return base::ScopedFd();
}

// Whether |server| may be given what this process sends an X server: the cookie of its authority
// file. Root also uses the X server of the account that owns that file (the host settings, started
// with full rights from a user's tray, use the user's display and file): that account holds the
// cookie already. The file as the X library reads it, through any link.
bool servesThisProcess(const SessionSourceXDisplay::DisplayServer& server)
{
    const uid_t uid = geteuid();
    if (SessionSourceXDisplay::mayServe(server, uid))
        return true;
    if (uid != 0)
        return false;

    const char* authority = getenv("XAUTHORITY");
    struct stat info;
    return authority && *authority && stat(authority, &info) == 0 && info.st_uid != 0 &&
           info.st_uid == server.uid;
}

} // namespace

SessionSourceXDisplay::SessionSourceXDisplay(std::string display, std::string xauthority)
    : display_(std::move(display)),
      xauthority_(std::move(xauthority))
{
    // Nothing.
}

SessionSourceXDisplay::SessionSourceXDisplay(std::string display, std::string xauthority,
                                             uid_t uid, gid_t gid)
    : display_(std::move(display)),
      xauthority_(std::move(xauthority)),
      fixed_user_(DisplayUser{ uid, gid, "the given user" })
{
    // Nothing.
}

SessionSourceXDisplay::~SessionSourceXDisplay()
{
    stopWatching();
}

// static
std::optional<SessionSourceXDisplay::DisplayServer> SessionSourceXDisplay::findDisplayServer(
    const std::string& display)
{
    DisplayServer server;
    if (!connectToDisplayServer(display, false, [](const DisplayServer&) { return true; }, &server)
             .isValid())
    {
        return std::nullopt;
    }
    return server;
}

// static
base::ScopedFd SessionSourceXDisplay::connectToDisplay(const std::string& display)
{
    DisplayServer server;
    return connectToDisplayServer(display, true, &servesThisProcess, &server);
}

// static
std::optional<SessionSourceXDisplay::DisplayUser> SessionSourceXDisplay::findDisplayUser(
    const std::string& display, const std::string& xauthority)
{
    std::optional<DisplayServer> server = findDisplayServer(display);
    if (!server)
        return std::nullopt;
    return findDisplayUser(*server, xauthority);
}

// static
std::optional<SessionSourceXDisplay::DisplayUser> SessionSourceXDisplay::findDisplayUser(
    const DisplayServer& server, const std::string& xauthority)
{
    std::optional<DisplayUser> named;
    if (geteuid() != 0)
    {
        // A program of the session itself (its interface, its agent): it serves nobody else.
        named = DisplayUser{ geteuid(), getegid(), "this program's own user" };
    }
    else if (!xauthority.empty())
    {
        // The file itself, not what a link names: whoever made the link chose the file.
        named = ownerOf(xauthority, "the owner of XAUTHORITY");
    }
    if (!named)
    {
        if (std::optional<uid_t> uid = numberFromEnvironment<uid_t>("SUDO_UID"))
        {
            named = DisplayUser{ *uid, numberFromEnvironment<gid_t>("SUDO_GID").value_or(kNoGroup),
                                 "SUDO_UID, the user who started the service" };
        }
    }

    if (named)
    {
        if (named->uid == 0)
        {
            LOG(WARNING) << "The display's user would be root, named by " << named->source
                         << ": the display is not served";
            return std::nullopt;
        }
        if (!mayServe(server, named->uid))
        {
            LOG(WARNING) << "The display's X server runs as uid " << server.uid << ", not as uid "
                         << named->uid << " named by " << named->source
                         << ": the display is not served";
            return std::nullopt;
        }
        return named;
    }

    if (server.uid == 0)
    {
        LOG(WARNING) << "Nothing but the display's X server names its user, and it runs as root: "
                        "the display is not served";
        return std::nullopt;
    }
    return DisplayUser{ server.uid, server.gid, "the user of the display's X server" };
}

// static
bool SessionSourceXDisplay::mayServe(const DisplayServer& server, uid_t uid)
{
    // A display manager's X server runs as root; any other is its user's own.
    return server.uid == 0 || server.uid == uid;
}

// static
bool SessionSourceXDisplay::mayServeThisProcess(const std::string& display)
{
    if (display.empty())
        return false;
    DisplayServer server;
    if (!connectToDisplayServer(display, false, &servesThisProcess, &server).isValid())
    {
        LOG(WARNING) << "No X server of this computer that runs as this process's user or root "
                        "found for display '"
                     << display << "'";
        return false;
    }
    return true;
}

void SessionSourceXDisplay::update(std::optional<DisplayUser>* user)
{
    std::optional<DisplayServer> server = findDisplayServer(display_);

    std::lock_guard lock(lock_);
    if (!server)
    {
        if (decision_)
            LOG(INFO) << "Display " << display_ << " is down: no console session";
        decision_.reset();
        user->reset();
        return;
    }

    if (!decision_ || decision_->server_pid != server->pid)
    {
        // A display new or started anew: its user is decided again.
        decision_ = Decision{ server->pid, findDisplayUser(*server, xauthority_) };
        if (decision_->user)
        {
            LOG(INFO) << "The user of display " << display_ << " is uid "
                      << decision_->user->uid << ", named by " << decision_->user->source;
        }
        else
        {
            LOG(WARNING) << "Nothing names the user of display " << display_
                       << " (its X server runs as uid " << server->uid
                       << "): no console session";
        }
    }
    *user = decision_->user;
}

bool SessionSourceXDisplay::sessions(std::vector<SessionRecord>* result)
{
    result->clear();
    if (display_.empty())
        return true;

    std::optional<DisplayUser> user = fixed_user_;
    if (!fixed_user_)
        update(&user);
    if (!user || user->uid == kNoUser)
        return true;

    const uid_t uid = user->uid;
    SessionRecord record;
    record.id = kSessionId;
    record.state = ConnectState::ACTIVE;
    record.name = "console";
    record.domain = localHostName();
    record.uid = uid;
    record.gid = user->gid;
    record.display = display_;
    record.xauthority = xauthority_;
    record.console = true;

    UserAccount account;
    if (UserAccount::fromUid(uid, &account))
    {
        record.user_name = account.name;
        record.gid = account.gid;
        record.home = account.home;
    }

    record.runtime_dir = userRuntimeDirectory(uid);
    if (record.runtime_dir.empty() && uid == geteuid())
    {
        const char* runtime_dir = getenv("XDG_RUNTIME_DIR");
        if (runtime_dir)
            record.runtime_dir = runtime_dir;
    }

    result->push_back(std::move(record));
    return true;
}

bool SessionSourceXDisplay::startWatching(Listener* listener)
{
    stopWatching();

    // A display of one given user neither comes nor goes.
    if (fixed_user_ || display_.empty())
        return true;

    std::optional<DisplayUser> user;
    update(&user);
    {
        std::lock_guard lock(lock_);
        listener_ = listener;
        stopping_ = false;
    }
    thread_ = std::thread(&SessionSourceXDisplay::watch, this);
    return true;
}

void SessionSourceXDisplay::stopWatching()
{
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
        listener_ = nullptr;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void SessionSourceXDisplay::setWatchIntervalForTesting(std::chrono::milliseconds interval)
{
    std::lock_guard lock(lock_);
    watch_interval_ = interval;
}

void SessionSourceXDisplay::watch()
{
    // What the listener was last told of: the server whose user it knows (0 for none).
    pid_t reported = 0;
    {
        std::lock_guard lock(lock_);
        if (decision_ && decision_->user)
            reported = decision_->server_pid;
    }

    for (;;)
    {
        {
            std::unique_lock lock(lock_);
            wake_.wait_for(lock, watch_interval_, [this]() { return stopping_; });
            if (stopping_)
                return;
        }

        std::optional<DisplayUser> user;
        update(&user);

        Listener* listener = nullptr;
        pid_t current = 0;
        {
            std::lock_guard lock(lock_);
            if (decision_ && decision_->user)
                current = decision_->server_pid;
            listener = listener_;
        }
        if (current == reported)
            continue;

        // The display came up (or started anew) with a user, or its user is gone. Called
        // without the lock: the listener may ask for the sessions.
        if (listener)
        {
            listener->onSessionEvent(current ? SessionStatus::SESSION_LOGON
                                             : SessionStatus::SESSION_LOGOFF,
                                     kSessionId);
        }
        reported = current;
    }
}

} // namespace base::win
