/*
 * Reads sessions from logind and turns their changes into listener events. One thread sleeps on
 * three descriptors: the login monitor, the bus and a stop event. A monitor wake-up leads to a
 * fresh list, which is compared with the previous snapshot to derive events, while lock changes
 * arrive as bus signals and are delivered directly. The bus connection and the lock states belong
 * to that thread while it runs; starting and stopping touch them only before it is created or
 * after it is joined. Only the listener pointer is guarded by the mutex.
 */
#include "base/win/session_source_logind.h"

#include "base/logging.h"
#include "base/system_bus.h"
#include "base/threading/scoped_alternate_signal_stack.h"
#include "base/win/user_account.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace base::win {

namespace {

constexpr char kSessionPathPrefix[] = "/org/freedesktop/login1/session";
// Screen lockers tell logind through SetLockedHint; logind announces each change of it.
constexpr char kLockedHintMatch[] =
    "type='signal',sender='org.freedesktop.login1',"
    "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
    "path_namespace='/org/freedesktop/login1/session',arg0='org.freedesktop.login1.Session'";

// Takes ownership of a malloc'ed string from the systemd calls. Null becomes an empty string, so a
// query that failed and left its pointer null simply reads as an empty value.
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
    // Covers every other state, including the empty string left by a failed state query.
    return ConnectState::INIT;
}

// Display managers keep the authority file in the runtime folder; a plain startx uses the home.
std::string findXAuthority(const SessionRecord& record)
{
    // The error_code overload does not throw, so a path that cannot be examined counts as absent
    // and the next candidate is tried.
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

// Fills |record| from separate logind queries. False means the session is to be left out of the
// list: its name gives no valid id, or it is neither graphical nor attached to a seat. Failures of
// the other queries only leave fields empty or at their defaults.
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

    // A text login over the network has neither a graphical type nor a seat and is dropped here. A
    // text login on a seat stays, and so does a graphical session without a seat, which is then
    // named "remote".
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

    value = nullptr;
    sd_session_get_desktop(name, &value);
    record->desktop = takeString(value);

    uid_t uid;
    // Without a uid the user name stays empty, and compare() then reports no logon for the
    // session.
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

    // Has to come after the account and runtime folder are filled in, because the search builds
    // its candidate paths from both.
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

// Only ACTIVE counts as connected, so moving from active to the background of a seat yields a
// disconnect event although the session still exists.
bool isConnected(const SessionRecord& record)
{
    return record.state == ConnectState::ACTIVE;
}

} // namespace

SessionSourceLogind::SessionSourceLogind(std::string bus_address)
    : bus_address_(std::move(bus_address))
{
    // Nothing.
}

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
    // Ten digits are enough for any 32-bit value, and at most 9999999999 is accumulated, so the
    // 64-bit sum below cannot overflow.
    if (name.empty() || name.size() > 10)
        return kInvalidSessionId;

    uint64_t value = 0;
    for (char ch : name)
    {
        if (ch < '0' || ch > '9')
            return kInvalidSessionId;
        value = value * 10 + static_cast<uint64_t>(ch - '0');
    }

    // Both limits keep the result below kInvalidSessionId: 0x80000000 + 0x7FFFFFFE is 0xFFFFFFFE,
    // the highest id that can be returned.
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
        // Catches a user name that appears only after the session was first listed, so the logon
        // is still reported once.
        if (old_record->user_name.empty() && !record.user_name.empty())
            events.emplace_back(SessionStatus::SESSION_LOGON, record.id);
    }

    return events;
}

bool SessionSourceLogind::sessions(std::vector<SessionRecord>* result)
{
    result->clear();

    char** names = nullptr;
    // The caller owns both the array and each string in it, so every name is freed even when
    // readSession() rejects the session.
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
    // Asks logind for the seat's active session directly instead of scanning the full list as the
    // base class does.
    if (sd_seat_get_active("seat0", &name, nullptr) < 0)
        return kInvalidSessionId;
    return sessionIdFromName(takeString(name));
}

bool SessionSourceLogind::startWatching(Listener* listener)
{
    // Ends an earlier watch first, since assigning to a std::thread that is still joinable
    // terminates the process.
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
    // The match is in place before this returns: no change after it is missed.
    if (!watchLocks())
        LOG(WARNING) << "Session locks will not be reported: the login manager is not reachable";
    // Started last, because the thread uses the stop descriptor, the listener and the bus without
    // waiting for them. It also takes over the monitor and releases it when its loop ends.
    thread_ = std::thread(&SessionSourceLogind::watch, this, sd_login_monitor_get_fd(monitor),
                          monitor);
    return true;
}

// Must not be called from a listener callback: that runs on the watching thread, which cannot join
// itself. Without a running thread it does nothing, so repeated calls are harmless.
void SessionSourceLogind::stopWatching()
{
    if (!thread_.joinable())
        return;

    uint64_t one = 1;
    if (write(stop_fd_, &one, sizeof(one)) != sizeof(one))
        PLOG(ERROR) << "write failed";
    // The descriptor, the bus and the lock states are released only after the join, as the thread
    // uses them until it ends.
    thread_.join();
    close(stop_fd_);
    stop_fd_ = -1;

    lock_slot_ = sd_bus_slot_unref(lock_slot_);
    bus_ = sd_bus_flush_close_unref(bus_);
    locked_.clear();

    std::lock_guard lock(lock_);
    listener_ = nullptr;
}

bool SessionSourceLogind::watchLocks()
{
    int error = openSystemBus(bus_address_, &bus_);
    if (error >= 0)
        error = sd_bus_add_match(bus_, &lock_slot_, kLockedHintMatch, &onPropertiesChanged, this);
    if (error < 0)
    {
        PLOG_CODE(WARNING, -error) << "Watching the session objects failed";
        lock_slot_ = sd_bus_slot_unref(lock_slot_);
        bus_ = sd_bus_flush_close_unref(bus_);
        return false;
    }
    return true;
}

// static
int SessionSourceLogind::onPropertiesChanged(sd_bus_message* message, void* userdata,
                                             sd_bus_error* /* error */)
{
    SessionSourceLogind* self = static_cast<SessionSourceLogind*>(userdata);

    char* name = nullptr;
    // Yields the session name from the object path and undoes the bus escaping, so a path ending
    // in "_32" gives "2". Zero means the path lies outside the prefix.
    if (sd_bus_path_decode(sd_bus_message_get_path(message), kSessionPathPrefix, &name) <= 0)
        return 0;
    const SessionId session_id = sessionIdFromName(takeString(name));
    if (session_id == kInvalidSessionId)
        return 0;

    const char* interface = nullptr;
    // The signal carries the interface name first and then the changed properties as name and
    // variant pairs; they must be read in that order.
    if (sd_bus_message_read(message, "s", &interface) < 0 ||
        sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") < 0)
    {
        return 0;
    }

    while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0)
    {
        const char* property = nullptr;
        if (sd_bus_message_read(message, "s", &property) < 0)
            return 0;

        int locked = 0;
        if (strcmp(property, "LockedHint") == 0)
        {
            if (sd_bus_message_read(message, "v", "b", &locked) < 0)
                return 0;

            // The first report of a session counts; after that only real changes.
            auto known = self->locked_.find(session_id);
            if (known == self->locked_.end() || known->second != static_cast<bool>(locked))
            {
                self->locked_[session_id] = locked;
                self->deliver(locked ? SessionStatus::SESSION_LOCK : SessionStatus::SESSION_UNLOCK,
                              session_id);
            }
        }
        else if (sd_bus_message_skip(message, "v") < 0)
        {
            return 0;
        }

        if (sd_bus_message_exit_container(message) < 0)
            return 0;
    }
    return 0;
}

// Copies the pointer under the lock but calls the listener outside it, so the mutex is not held
// while listener code runs.
void SessionSourceLogind::deliver(SessionStatus status, SessionId session_id)
{
    Listener* listener;
    {
        std::lock_guard lock(lock_);
        listener = listener_;
    }
    if (listener)
        listener->onSessionEvent(status, session_id);
}

void SessionSourceLogind::watch(int monitor_fd, void* opaque_monitor)
{
    ScopedAlternateSignalStack signal_stack;
    sd_login_monitor* monitor = static_cast<sd_login_monitor*>(opaque_monitor);

    std::vector<SessionRecord> snapshot;
    // The starting point for comparison: sessions that already exist at this moment produce no
    // events.
    sessions(&snapshot);

    while (true)
    {
        // Every message the bus already holds is handled before sleeping.
        int processed = 0;
        // Messages already read into the bus object's queue no longer make its descriptor
        // readable, so sleeping before the queue is empty could delay them indefinitely.
        while (bus_ && (processed = sd_bus_process(bus_, nullptr)) > 0)
            continue;
        if (bus_ && processed < 0)
        {
            PLOG_CODE(WARNING, -processed) << "The connection to the login manager broke";
            // Only lock reports end here. With a null bus the third poll entry gets descriptor -1,
            // which poll() ignores, and session changes are still followed.
            lock_slot_ = sd_bus_slot_unref(lock_slot_);
            bus_ = sd_bus_flush_close_unref(bus_);
        }

        pollfd fds[3] = { { monitor_fd, static_cast<short>(sd_login_monitor_get_events(monitor)), 0 },
                          { stop_fd_, POLLIN, 0 },
                          { bus_ ? sd_bus_get_fd(bus_) : -1,
                            bus_ ? static_cast<short>(sd_bus_get_events(bus_)) : short(0), 0 } };
        if (poll(fds, 3, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            PLOG(ERROR) << "poll failed";
            break;
        }
        if (fds[1].revents)
            break;
        // Only the bus woke the thread; its messages are handled at the top of the loop.
        if (!fds[0].revents)
            continue;

        // Clears the pending wake-up, or poll() would return at once again. Doing it before
        // listing means a change during the listing causes another round.
        sd_login_monitor_flush(monitor);

        std::vector<SessionRecord> current;
        // The old snapshot is kept on failure, so the next successful list still shows everything
        // that changed since.
        if (!sessions(&current))
            continue;

        for (const auto& [status, session_id] : compare(snapshot, current))
            deliver(status, session_id);
        snapshot = std::move(current);
    }

    sd_login_monitor_unref(monitor);
}

} // namespace base::win
