#include "base/win/session_source_logind.h"

#include "base/logging.h"
#include "base/win/user_account.h"

#include <systemd/sd-login.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace base::win {

namespace {

std::string takeString(char* value)
{
    std::string result = value ? value : "";
    free(value);
    return result;
}

bool isGraphical(const std::string& type)
{
    return type == "x11" || type == "wayland" || type == "mir";
}

ConnectState connectStateFromLogind(const std::string& state)
{
    if (state == "active")
        return ConnectState::ACTIVE;
    // A session in the background of its seat is like a disconnected one: it keeps running
    // without anyone at it.
    if (state == "online")
        return ConnectState::DISCONNECTED;
    if (state == "closing")
        return ConnectState::DOWN;
    return ConnectState::INIT;
}

// Display managers keep the authority file in the runtime folder; a plain startx uses the home.
std::string findXAuthority(const SessionRecord& record)
{
    std::error_code error;
    for (const std::string& candidate :
         { record.runtime_dir.empty() ? std::string() : record.runtime_dir + "/gdm/Xauthority",
           record.home.empty() ? std::string() : record.home + "/.Xauthority" })
    {
        if (!candidate.empty() && std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    return {};
}

bool readSession(const char* name, const std::string& host_name, SessionRecord* record)
{
    record->id = SessionSourceLogind::sessionIdFromName(name);
    if (record->id == kInvalidSessionId)
        return false;

    char* value = nullptr;
    sd_session_get_type(name, &value);
    const std::string type = takeString(value);

    value = nullptr;
    sd_session_get_seat(name, &value);
    const std::string seat = takeString(value);

    if (!isGraphical(type) && seat.empty())
        return false;

    value = nullptr;
    sd_session_get_state(name, &value);
    record->state = connectStateFromLogind(takeString(value));

    const bool remote = sd_session_is_remote(name) > 0;
    record->console = !remote && !seat.empty();
    record->name = seat.empty() ? "remote" : seat;
    if (remote)
    {
        value = nullptr;
        sd_session_get_remote_host(name, &value);
        record->host_name = takeString(value);
    }

    value = nullptr;
    sd_session_get_display(name, &value);
    record->display = takeString(value);

    uid_t uid;
    if (sd_session_get_uid(name, &uid) >= 0)
    {
        record->uid = uid;
        UserAccount account;
        if (UserAccount::fromUid(uid, &account))
        {
            record->user_name = account.name;
            record->gid = account.gid;
            record->home = account.home;
        }
        record->runtime_dir = userRuntimeDirectory(uid);
        record->domain = host_name;
    }

    if (!record->display.empty())
        record->xauthority = findXAuthority(*record);
    return true;
}

const SessionRecord* findSession(const std::vector<SessionRecord>& list, SessionId id)
{
    for (const SessionRecord& record : list)
    {
        if (record.id == id)
            return &record;
    }
    return nullptr;
}

bool isConnected(const SessionRecord& record)
{
    return record.state == ConnectState::ACTIVE;
}

} // namespace

SessionSourceLogind::SessionSourceLogind() = default;

SessionSourceLogind::~SessionSourceLogind()
{
    stopWatching();
}

// static
SessionId SessionSourceLogind::sessionIdFromName(std::string_view name)
{
    bool synthetic = false;
    if (!name.empty() && name.front() == 'c')
    {
        synthetic = true;
        name.remove_prefix(1);
    }
    if (name.empty() || name.size() > 10)
        return kInvalidSessionId;

    uint64_t value = 0;
    for (char ch : name)
    {
        if (ch < '0' || ch > '9')
            return kInvalidSessionId;
        value = value * 10 + static_cast<uint64_t>(ch - '0');
    }

    const uint64_t limit = synthetic ? 0x7FFFFFFEu : 0xFFFFFFFEu;
    if (value > limit)
        return kInvalidSessionId;
    return static_cast<SessionId>(synthetic ? 0x80000000u + value : value);
}

// static
std::vector<std::pair<SessionStatus, SessionId>> SessionSourceLogind::compare(
    const std::vector<SessionRecord>& before, const std::vector<SessionRecord>& after)
{
    std::vector<std::pair<SessionStatus, SessionId>> events;

    for (const SessionRecord& old_record : before)
    {
        if (findSession(after, old_record.id))
            continue;
        if (isConnected(old_record))
        {
            events.emplace_back(old_record.console ? SessionStatus::CONSOLE_DISCONNECT
                                                   : SessionStatus::REMOTE_DISCONNECT,
                                old_record.id);
        }
        if (!old_record.user_name.empty())
            events.emplace_back(SessionStatus::SESSION_LOGOFF, old_record.id);
        events.emplace_back(SessionStatus::SESSION_TERMINATE, old_record.id);
    }

    for (const SessionRecord& record : after)
    {
        const SessionRecord* old_record = findSession(before, record.id);
        const SessionStatus connect =
            record.console ? SessionStatus::CONSOLE_CONNECT : SessionStatus::REMOTE_CONNECT;
        const SessionStatus disconnect =
            record.console ? SessionStatus::CONSOLE_DISCONNECT : SessionStatus::REMOTE_DISCONNECT;

        if (!old_record)
        {
            events.emplace_back(SessionStatus::SESSION_CREATE, record.id);
            if (isConnected(record))
                events.emplace_back(connect, record.id);
            if (!record.user_name.empty())
                events.emplace_back(SessionStatus::SESSION_LOGON, record.id);
            continue;
        }

        if (isConnected(record) != isConnected(*old_record))
            events.emplace_back(isConnected(record) ? connect : disconnect, record.id);
        if (old_record->user_name.empty() && !record.user_name.empty())
            events.emplace_back(SessionStatus::SESSION_LOGON, record.id);
    }

    return events;
}

bool SessionSourceLogind::sessions(std::vector<SessionRecord>* result)
{
    result->clear();

    char** names = nullptr;
    int count = sd_get_sessions(&names);
    if (count < 0)
    {
        PLOG_CODE(WARNING, -count) << "sd_get_sessions failed";
        return false;
    }

    const std::string host_name = localHostName();
    for (int i = 0; i < count; ++i)
    {
        SessionRecord record;
        if (readSession(names[i], host_name, &record))
            result->push_back(std::move(record));
        free(names[i]);
    }
    free(names);
    return true;
}

SessionId SessionSourceLogind::activeConsoleSessionId()
{
    char* name = nullptr;
    if (sd_seat_get_active("seat0", &name, nullptr) < 0)
        return kInvalidSessionId;
    return sessionIdFromName(takeString(name));
}

bool SessionSourceLogind::startWatching(Listener* listener)
{
    stopWatching();

    sd_login_monitor* monitor = nullptr;
    int error = sd_login_monitor_new("session", &monitor);
    if (error < 0)
    {
        PLOG_CODE(WARNING, -error) << "sd_login_monitor_new failed";
        return false;
    }

    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0)
    {
        PLOG(WARNING) << "eventfd failed";
        sd_login_monitor_unref(monitor);
        return false;
    }

    {
        std::lock_guard lock(lock_);
        listener_ = listener;
    }
    thread_ = std::thread(&SessionSourceLogind::watch, this, sd_login_monitor_get_fd(monitor),
                          monitor);
    return true;
}

void SessionSourceLogind::stopWatching()
{
    if (!thread_.joinable())
        return;

    uint64_t one = 1;
    if (write(stop_fd_, &one, sizeof(one)) != sizeof(one))
        PLOG(ERROR) << "write failed";
    thread_.join();
    close(stop_fd_);
    stop_fd_ = -1;

    std::lock_guard lock(lock_);
    listener_ = nullptr;
}

void SessionSourceLogind::watch(int monitor_fd, void* opaque_monitor)
{
    sd_login_monitor* monitor = static_cast<sd_login_monitor*>(opaque_monitor);

    std::vector<SessionRecord> snapshot;
    sessions(&snapshot);

    while (true)
    {
        pollfd fds[2] = { { monitor_fd, static_cast<short>(sd_login_monitor_get_events(monitor)), 0 },
                          { stop_fd_, POLLIN, 0 } };
        if (poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            PLOG(ERROR) << "poll failed";
            break;
        }
        if (fds[1].revents)
            break;

        sd_login_monitor_flush(monitor);

        std::vector<SessionRecord> current;
        if (!sessions(&current))
            continue;

        Listener* listener;
        {
            std::lock_guard lock(lock_);
            listener = listener_;
        }
        for (const auto& [status, session_id] : compare(snapshot, current))
        {
            if (listener)
                listener->onSessionEvent(status, session_id);
        }
        snapshot = std::move(current);
    }

    sd_login_monitor_unref(monitor);
}

} // namespace base::win
