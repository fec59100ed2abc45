/*
 * Runs a service main on its own thread while the calling thread turns signals, session events and
 * bus messages into control-handler calls. Signals and other threads write one byte to a
 * non-blocking pipe, which the dispatcher polls beside the bus. The handler, the accepted controls
 * and the session queue are shared under one lock, which is released before the handler is called.
 * The loop ends when a stopped status is reported, when the main returns with no handler
 * registered, or when poll fails. Signal actions are replaced while the loop runs and then put
 * back.
 */
#include "base/win/systemd_service_manager.h"

#include "base/logging.h"
#include "base/system_bus.h"
#include "base/threading/scoped_alternate_signal_stack.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-daemon.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace base::win {

namespace {

// These share the pipe with raw signal numbers, so a new value must not equal a handled signal:
// 'M' is 77, while SIGHUP, SIGINT and SIGTERM are 1, 2 and 15.
constexpr char kWakeSession = 'S';
constexpr char kWakeStopped = 'Q';
constexpr char kWakeMainReturned = 'M';
constexpr char kWakeAccepting = 'R';

// Write end of the pipe that the signal handler and the other threads wake the dispatcher with.
std::atomic<int> g_wake_fd{ -1 };

void onSignal(int signal_number)
{
    // write can change errno, and the handler may interrupt code that is about to read it.
    const int saved_errno = errno;
    const int fd = g_wake_fd.load();
    const char reason = static_cast<char>(signal_number);
    if (fd >= 0)
        (void)!write(fd, &reason, 1);
    errno = saved_errno;
}

constexpr int kControlSignals[] = { SIGTERM, SIGINT, SIGHUP };

} // namespace

SystemdServiceManager::SystemdServiceManager(std::string bus_address)
    : bus_address_(std::move(bus_address))
{
    // Nothing.
}

// static
int SystemdServiceManager::onPrepareForSleep(sd_bus_message* message, void* userdata,
                                             sd_bus_error* /* error */)
{
    SystemdServiceManager* self = static_cast<SystemdServiceManager*>(userdata);
    // An int, because sd-bus stores a "b" value in four bytes; a bool here would be overrun.
    int going_to_sleep = 0;
    if (sd_bus_message_read(message, "b", &going_to_sleep) < 0)
        return 0;

    // This runs inside sd_bus_process on the dispatcher thread, so it cannot overlap a control
    // delivered from the pipe.
    ControlHandlerFunction handler = self->acceptingHandler();
    if (handler)
    {
        handler(SERVICE_CONTROL_POWEREVENT, going_to_sleep ? PBT_APMSUSPEND : PBT_APMRESUMEAUTOMATIC,
                nullptr, nullptr);
    }
    return 0;
}

// static
bool SystemdServiceManager::isStartedBySystemd()
{
    return getenv("NOTIFY_SOCKET") || getenv("INVOCATION_ID");
}

bool SystemdServiceManager::startDispatcher(std::u16string_view /* service_name */,
                                            ServiceMainFunction service_main, uint32_t* error)
{
    if (!isStartedBySystemd())
    {
        *error = ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
        return false;
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        *error = static_cast<uint32_t>(errno);
        return false;
    }
    // Stored before the signal actions and the session watching are set up, because both report
    // through this descriptor.
    g_wake_fd.store(fds[1]);

    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction old_actions[std::size(kControlSignals)];
    for (size_t i = 0; i < std::size(kControlSignals); ++i)
        sigaction(kControlSignals[i], &action, &old_actions[i]);

    std::shared_ptr<SessionSource> sessions = SessionSource::current();
    const bool watching = sessions->startWatching(this);
    if (!watching)
        LOG(WARNING) << "Session changes will not reach the service";

    sd_bus* bus = nullptr;
    openSystemBus(bus_address_, &bus);
    sd_bus_slot* sleep_slot = nullptr;
    if (!bus || sd_bus_match_signal(bus, &sleep_slot, "org.freedesktop.login1",
                                    "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                    "PrepareForSleep", &onPrepareForSleep, this) < 0)
    {
        LOG(INFO) << "Power events will not reach the service: the login manager is not reachable";
        bus = sd_bus_flush_close_unref(bus);
    }

    std::thread main_thread([this, service_main]() {
        ScopedAlternateSignalStack signal_stack;
        service_main();
        wake(kWakeMainReturned);
    });

    bool main_returned = false;
    bool stopped = false;
    // A stop that came while the service was starting; delivered once it runs.
    bool stop_pending = false;
    while (!stopped)
    {
        // Every message the bus already holds is handled before sleeping.
        while (bus && sd_bus_process(bus, nullptr) > 0)
            continue;

        pollfd poll_fds[2] = { { fds[0], POLLIN, 0 }, { -1, 0, 0 } };
        int timeout = -1;
        if (bus)
        {
            poll_fds[1].fd = sd_bus_get_fd(bus);
            poll_fds[1].events = static_cast<short>(sd_bus_get_events(bus));
            uint64_t until = 0;
            if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX)
            {
                // The bus deadline is an absolute CLOCK_MONOTONIC time in microseconds, while poll
                // wants milliseconds from now.
                timespec now;
                clock_gettime(CLOCK_MONOTONIC, &now);
                const uint64_t now_us = static_cast<uint64_t>(now.tv_sec) * 1000000 +
                                        static_cast<uint64_t>(now.tv_nsec) / 1000;
                // Rounded up so that poll does not wake early and spin: 1500 microseconds left
                // give (1500 + 999) / 1000 = 2 ms. A deadline already past gives 0.
                timeout = until > now_us ? static_cast<int>((until - now_us + 999) / 1000) : 0;
            }
        }

        if (poll(poll_fds, bus ? 2 : 1, timeout) < 0)
        {
            // poll is not restarted after a signal handler despite SA_RESTART; the signal's byte
            // waits in the pipe for the next round.
            if (errno == EINTR)
                continue;
            PLOG(ERROR) << "poll failed";
            break;
        }
        if (!(poll_fds[0].revents & POLLIN))
            continue;

        char reasons[64];
        // Bytes beyond the 64 stay in the pipe and make the next poll return at once. A failed
        // read gives -1, which skips the loop.
        const ssize_t count = read(fds[0], reasons, sizeof(reasons));
        for (ssize_t i = 0; i < count; ++i)
        {
            // Controls reach only a service that accepts them (a running one).
            const ControlHandlerFunction handler = acceptingHandler();

            switch (reasons[i])
            {
                case kWakeAccepting:
                    if (handler && stop_pending)
                    {
                        stop_pending = false;
                        handler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
                    }
                    break;

                case kWakeStopped:
                    stopped = true;
                    break;

                case kWakeMainReturned:
                    main_returned = true;
                    break;

                case kWakeSession:
                {
                    // One event is taken for each wake byte. The lock is dropped before the
                    // handler runs, because a handler that reports its status enters setStatus,
                    // which takes the same non-recursive mutex.
                    std::pair<SessionStatus, SessionId> event;
                    {
                        std::lock_guard lock(lock_);
                        if (session_events_.empty())
                            break;
                        event = session_events_.front();
                        session_events_.pop_front();
                    }
                    SessionNotification notification;
                    notification.session_id = event.second;
                    // Without an accepting handler the event is already popped and is lost; only a
                    // stop is kept for later.
                    if (handler)
                    {
                        handler(SERVICE_CONTROL_SESSIONCHANGE, static_cast<uint32_t>(event.first),
                                &notification, nullptr);
                    }
                    break;
                }

                case SIGTERM:
                case SIGINT:
                    if (handler)
                        handler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
                    else
                        stop_pending = true;
                    break;

                case SIGHUP:
                    if (handler)
                        handler(SERVICE_CONTROL_PARAMCHANGE, 0, nullptr, nullptr);
                    break;

                default:
                    break;
            }
        }

        // A service main that returned without a control handler has given up.
        std::lock_guard lock(lock_);
        // With a handler registered, the main may return early and the service lives on until it
        // reports SERVICE_STOPPED.
        if (main_returned && !handler_)
            break;
    }

    // Joined before the pipe is closed, because the main thread still writes to it through wake().
    main_thread.join();
    sd_bus_slot_unref(sleep_slot);
    sd_bus_flush_close_unref(bus);
    if (watching)
        sessions->stopWatching();

    // The old signal actions come back before the descriptor is withdrawn and closed, so a signal
    // arriving later no longer reaches onSignal.
    for (size_t i = 0; i < std::size(kControlSignals); ++i)
        sigaction(kControlSignals[i], &old_actions[i], nullptr);
    g_wake_fd.store(-1);
    close(fds[0]);
    close(fds[1]);

    std::lock_guard lock(lock_);
    handler_ = nullptr;
    controls_accepted_ = 0;
    session_events_.clear();
    return true;
}

// The manager's own address serves as the handle, which setStatus checks. The handler gets no
// controls until a status with a non-zero controls_accepted arrives.
StatusHandle SystemdServiceManager::registerControlHandler(std::u16string_view /* service_name */,
                                                           ControlHandlerFunction handler,
                                                           uint32_t* /* error */)
{
    std::lock_guard lock(lock_);
    handler_ = handler;
    return this;
}

bool SystemdServiceManager::setStatus(StatusHandle handle, const ServiceStatus& status,
                                      uint32_t* error)
{
    if (handle != this)
    {
        *error = EINVAL;
        return false;
    }

    // Controls are accepted before systemd hears that the service runs.
    bool now_accepting = false;
    {
        std::lock_guard lock(lock_);
        // Only the change from none to some wakes the dispatcher, which then delivers a stop held
        // back during the start.
        now_accepting = !controls_accepted_ && status.controls_accepted;
        controls_accepted_ = status.controls_accepted;
    }
    if (now_accepting)
        wake(kWakeAccepting);

    const char* message = nullptr;
    // A state without a message leaves the result at zero and counts as success.
    switch (status.current_state)
    {
        case SERVICE_START_PENDING: message = "STATUS=Starting"; break;
        case SERVICE_RUNNING: message = "READY=1\nSTATUS=Running"; break;
        case SERVICE_STOP_PENDING: message = "STOPPING=1\nSTATUS=Stopping"; break;
        case SERVICE_STOPPED: message = "STATUS=Stopped"; break;
        default: break;
    }

    // Zero: no notification socket (Type=simple); nothing to tell.
    const int result = message ? sd_notify(0, message) : 0;

    // A stopped service ends even when its manager can no longer be told.
    if (status.current_state == SERVICE_STOPPED)
        wake(kWakeStopped);

    if (result < 0)
    {
        *error = static_cast<uint32_t>(-result);
        return false;
    }
    return true;
}

void SystemdServiceManager::onSessionEvent(SessionStatus status, SessionId session_id)
{
    {
        // Queued first, then announced: the dispatcher takes one event per byte and could
        // otherwise find the queue empty.
        std::lock_guard lock(lock_);
        session_events_.emplace_back(status, session_id);
    }
    wake(kWakeSession);
}

ControlHandlerFunction SystemdServiceManager::acceptingHandler()
{
    std::lock_guard lock(lock_);
    return controls_accepted_ ? handler_ : nullptr;
}

void SystemdServiceManager::wake(char reason)
{
    // The descriptor is -1 outside startDispatcher, and the reason is then dropped silently.
    const int fd = g_wake_fd.load();
    if (fd >= 0 && write(fd, &reason, 1) != 1)
        PLOG(ERROR) << "write failed";
}

} // namespace base::win
