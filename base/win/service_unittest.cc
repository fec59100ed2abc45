/*
 * Runs a recording service on a thread of its own and drives it from the test thread. The
 * fixture's tests send controls as direct calls to an in-process manager and compare the handler
 * calls and status reports. The systemd tests use signals, a simulated session source and, where a
 * bus can be started, bus signals instead, and two of them read the reports from a datagram
 * socket. The current manager, the session source, NOTIFY_SOCKET and the file creation mask belong
 * to the whole process, so they are put back after the service thread has ended.
 */
#include "base/win/service.h"

#include "base/files/scoped_temp_dir.h"
#include "base/system_bus.h"
#include "base/task_runner.h"
#include "base/win/in_process_service_manager.h"
#include "base/win/private_bus_test_util.h"
#include "base/win/session_source_simulated.h"
#include "base/win/systemd_service_manager.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <systemd/sd-bus.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace base::win {

namespace {

// Turns each handler call into a line of text, in order of arrival. The service thread writes
// while the test thread reads, so both go through lock_.
class TestService final : public Service
{
public:
    TestService() : Service(u"orvel-test-service", MessageLoop::TYPE_DEFAULT) {}

    std::vector<std::string> events() const
    {
        std::lock_guard lock(lock_);
        return events_;
    }
    bool allOnServiceThread() const
    {
        std::lock_guard lock(lock_);
        return all_on_service_thread_;
    }

    // The hooks and start_result are not guarded, so a test sets them before the service thread
    // starts. A hook runs after its event was recorded and with lock_ released, so a hook that
    // blocks does not block events().
    std::function<void()> on_start;
    std::function<void()> on_stop;
    bool start_result = true;

protected:
    bool onStart() override
    {
        record("start");
        if (on_start)
            on_start();
        return start_result;
    }
    void onStop() override
    {
        record("stop");
        if (on_stop)
            on_stop();
    }
    void onSessionEvent(SessionStatus status, uint32_t session_id) override
    {
        record(std::string("session ") + sessionStatusToString(status) + " " +
               std::to_string(session_id));
    }
    void onPowerEvent(uint32_t event) override { record("power " + std::to_string(event)); }

private:
    void record(const std::string& event)
    {
        std::lock_guard lock(lock_);
        if (!taskRunner() || !taskRunner()->belongsToCurrentThread())
            all_on_service_thread_ = false;
        events_.push_back(event);
    }

    mutable std::mutex lock_;
    std::vector<std::string> events_;
    bool all_on_service_thread_ = true;
};

class ServiceTest : public testing::Test
{
protected:
    void SetUp() override { ServiceControlManager::setCurrentForTesting(&manager_); }
    void TearDown() override
    {
        // Tests that joined the thread themselves, or called exec() directly, leave nothing to
        // join. The join comes before the manager is taken away, since exec() may still be
        // reporting to it.
        if (service_thread_.joinable())
            service_thread_.join();
        ServiceControlManager::setCurrentForTesting(nullptr);
        // The service narrows the process's file creation mask.
        umask(saved_umask_);
    }

    // umask() returns the former mask while setting the new one, so this initializer both gives
    // the test 022 to start from and keeps the old value for TearDown().
    const mode_t saved_umask_ = umask(022);

    // Returns once RUNNING has been reported, which comes after onStart(), so a test may expect
    // the start event at once. It does not suit a failing start, where RUNNING is not reported.
    void startService()
    {
        service_thread_ = std::thread([this]() { service_.exec(); });
        manager_.waitForState(SERVICE_RUNNING);
    }

    // Reduces the reports to pairs of state and checkpoint and checks on the way what holds for
    // all of them: the accepted controls are 0xC5 in the RUNNING state and 0 in any other.
    std::vector<std::pair<uint32_t, uint32_t>> statesAndCheckpoints() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> result;
        for (const ServiceStatus& status : manager_.statuses())
        {
            EXPECT_EQ(status.service_type, SERVICE_WIN32);
            EXPECT_EQ(status.controls_accepted,
                      status.current_state == SERVICE_RUNNING ? 0xC5u : 0u);
            result.emplace_back(status.current_state, status.check_point);
        }
        return result;
    }

    InProcessServiceManager manager_;
    TestService service_;
    std::thread service_thread_;
};

using States = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(ServiceTest, StartAndStopReportTheStatusSequence)
{
    startService();
    EXPECT_EQ(service_.events(), std::vector<std::string>{ "start" });

    // The control returns only after the handler has run.
    EXPECT_EQ(manager_.sendControl(SERVICE_CONTROL_STOP), NO_ERROR);
    EXPECT_EQ(service_.events(), (std::vector<std::string>{ "start", "stop" }));

    // STOPPED may be reported after sendControl() has returned, as that waits for the handler and
    // not for the end of the loop. Joining first makes the list of reports complete.
    service_thread_.join();
    EXPECT_EQ(statesAndCheckpoints(), (States{ { SERVICE_START_PENDING, 1 }, { SERVICE_RUNNING, 0 },
                                               { SERVICE_STOP_PENDING, 1 }, { SERVICE_STOPPED, 0 } }));
    EXPECT_TRUE(service_.allOnServiceThread());
    EXPECT_FALSE(service_.taskRunner()->belongsToCurrentThread());
}

TEST_F(ServiceTest, ControlsReachTheirHandlersOrAreRefused)
{
    startService();

    SessionNotification notification;
    notification.session_id = 7;
    // Three outcomes are mixed here: refused controls, interrogate, which succeeds without calling
    // a handler, and power and session controls, which reach theirs. The session id travels in the
    // data and the status in the event type, so 5 with id 7 is recorded as "session SESSION_LOGON
    // 7".
    const struct { uint32_t control; uint32_t event_type; void* data; uint32_t result; } cases[] = {
        { SERVICE_CONTROL_PAUSE, 0, nullptr, ERROR_CALL_NOT_IMPLEMENTED },
        { SERVICE_CONTROL_CONTINUE, 0, nullptr, ERROR_CALL_NOT_IMPLEMENTED },
        { SERVICE_CONTROL_PARAMCHANGE, 0, nullptr, ERROR_CALL_NOT_IMPLEMENTED },
        { 15, 0, nullptr, ERROR_CALL_NOT_IMPLEMENTED },
        { SERVICE_CONTROL_INTERROGATE, 0, nullptr, NO_ERROR },
        { SERVICE_CONTROL_POWEREVENT, PBT_APMSUSPEND, nullptr, NO_ERROR },
        { SERVICE_CONTROL_SESSIONCHANGE, 5, &notification, NO_ERROR },
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager_.sendControl(c.control, c.event_type, c.data), c.result) << c.control;

    EXPECT_EQ(service_.events(),
              (std::vector<std::string>{ "start", "power 4", "session SESSION_LOGON 7" }));
    // Refused and interrogate controls report nothing.
    EXPECT_EQ(manager_.statuses().size(), 2u);

    EXPECT_EQ(manager_.sendControl(SERVICE_CONTROL_STOP), NO_ERROR);
    service_thread_.join();
    EXPECT_TRUE(service_.allOnServiceThread());
}

// Shutdown runs the same onStop() as a stop but reports no STOP_PENDING, so three reports arrive
// instead of four.
TEST_F(ServiceTest, ShutdownStopsWithoutPendingReport)
{
    startService();
    EXPECT_EQ(manager_.sendControl(SERVICE_CONTROL_SHUTDOWN), NO_ERROR);
    service_thread_.join();

    EXPECT_EQ(service_.events(), (std::vector<std::string>{ "start", "stop" }));
    EXPECT_EQ(statesAndCheckpoints(), (States{ { SERVICE_START_PENDING, 1 }, { SERVICE_RUNNING, 0 },
                                               { SERVICE_STOPPED, 0 } }));
}

// Covers the time between the stop handler and the end of the loop. The test thread itself
// releases the service thread, so a late control that waited for that thread would block the test
// for good.
TEST_F(ServiceTest, LateControlReturnsAtOnce)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The service thread stays busy after the stop, before its loop ends.
    service_.on_stop = [this, released]() {
        // The wait is posted and not done in the handler: the stop control returns only after the
        // handler, so waiting there would keep the first sendControl() from returning.
        service_.taskRunner()->postTask([released]() { released.wait(); });
    };
    startService();
    EXPECT_EQ(manager_.sendControl(SERVICE_CONTROL_STOP), NO_ERROR);

    SessionNotification notification;
    notification.session_id = 3;
    EXPECT_EQ(manager_.sendControl(SERVICE_CONTROL_SESSIONCHANGE, 1, &notification), NO_ERROR);
    EXPECT_EQ(manager_.sendControl(SERVICE_CONTROL_STOP), NO_ERROR);

    release.set_value();
    service_thread_.join();
    EXPECT_EQ(service_.events(), (std::vector<std::string>{ "start", "stop" }));
    EXPECT_EQ(statesAndCheckpoints(), (States{ { SERVICE_START_PENDING, 1 }, { SERVICE_RUNNING, 0 },
                                               { SERVICE_STOP_PENDING, 1 }, { SERVICE_STOPPED, 0 } }));
    // Once the service has ended, the manager delivers nothing.
    EXPECT_EQ(manager_.sendControl(SERVICE_CONTROL_STOP), ERROR_CALL_NOT_IMPLEMENTED);
}

TEST_F(ServiceTest, EndsWhenItCannotRun)
{
    // In each row one step fails, the dispatcher or the registration, and 0 leaves the other
    // alone. Either way exec() returns false before onStart() and before a first status report.
    const struct { uint32_t dispatcher_error; uint32_t registration_error; } cases[] = {
        { ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, 0 },
        { EACCES, 0 },
        { 0, EACCES },
    };
    for (const auto& c : cases)
    {
        InProcessServiceManager manager;
        manager.setDispatcherError(c.dispatcher_error);
        manager.setRegistrationError(c.registration_error);
        ServiceControlManager::setCurrentForTesting(&manager);

        TestService service;
        EXPECT_FALSE(service.exec());
        EXPECT_TRUE(service.events().empty());
        EXPECT_TRUE(manager.statuses().empty());
    }
}

TEST_F(ServiceTest, FailedStartEndsTheServiceWithAnError)
{
    service_.start_result = false;
    // Runs on the test thread, because a failed start ends exec() without a stop control.
    EXPECT_FALSE(service_.exec());

    // Never running: no stop handler, and the stop carries the error.
    EXPECT_EQ(service_.events(), std::vector<std::string>{ "start" });
    EXPECT_EQ(statesAndCheckpoints(), (States{ { SERVICE_START_PENDING, 1 }, { SERVICE_STOPPED, 0 } }));
    EXPECT_EQ(manager_.statuses().back().win32_exit_code, ERROR_SERVICE_SPECIFIC_ERROR);
    EXPECT_EQ(manager_.sendControl(SERVICE_CONTROL_STOP), ERROR_CALL_NOT_IMPLEMENTED);
}

// A notification socket as systemd offers it to a Type=notify service.
class NotifySocket
{
public:
    // The path has to be bound before the service makes its first report, or that report has no
    // receiver.
    explicit NotifySocket(const std::filesystem::path& path)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    ~NotifySocket() { close(fd_); }

    std::string receive()
    {
        char buffer[256];
        // Blocks until a report arrives, which keeps the tests in step with the service. With
        // datagrams one call returns one whole report, up to the buffer's 256 bytes; an error
        // gives an empty string.
        const ssize_t size = recv(fd_, buffer, sizeof(buffer), 0);
        return size > 0 ? std::string(buffer, static_cast<size_t>(size)) : std::string();
    }

private:
    int fd_ = -1;
};

TEST(SystemdServiceManagerTest, SignalsAndSessionChangesBecomeControls)
{
    // The login manager's stand-in on a bus of its own announces sleep and wake-up. The bus
    // starts before the notification socket exists, so that only the service reports to it.
    PrivateMessageBus bus;

    ScopedTempDir temp_dir;
    const std::filesystem::path socket_path = temp_dir.path() / "notify";
    NotifySocket notify(socket_path);
    ASSERT_EQ(setenv("NOTIFY_SOCKET", socket_path.c_str(), 1), 0);
    ASSERT_TRUE(SystemdServiceManager::isStartedBySystemd());

    auto sessions = std::make_shared<SessionSourceSimulated>();
    SessionSource::setCurrent(sessions);

    sd_bus* login = nullptr;
    // Without a bus, login stays null and the power part is left out; signals and session events
    // are tested all the same.
    if (bus.isRunning())
    {
        ASSERT_GE(openSystemBus(bus.address(), &login), 0);
        ASSERT_GE(sd_bus_request_name(login, "org.freedesktop.login1", 0), 0);
    }
    SystemdServiceManager manager(bus.isRunning() ? bus.address() : "unix:path=/nonexistent");
    ServiceControlManager::setCurrentForTesting(&manager);

    TestService service;
    std::thread service_thread([&service]() { service.exec(); });

    EXPECT_EQ(notify.receive(), "STATUS=Starting");
    EXPECT_EQ(notify.receive(), "READY=1\nSTATUS=Running");

    std::vector<std::string> expected = { "start" };
    if (login)
    {
        // PrepareForSleep carries true before sleep and false after waking; the service sees them
        // as power events 4 and 18.
        for (int going_to_sleep : { 1, 0 })
        {
            ASSERT_GE(sd_bus_emit_signal(login, "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                                         going_to_sleep), 0);
        }
        sd_bus_flush(login);
        // Bus signals, session events and process signals reach the service by different ways.
        // Waiting here until the power events are in, for about 3000 times 10 ms or 30 s at most,
        // fixes their place before the session event.
        expected.push_back("power 4");
        expected.push_back("power 18");
        // A hang guard only: the bus delivers on its own time.
        for (int i = 0; i < 3000 && service.events().size() < expected.size(); ++i)
            usleep(10000);
    }

    ASSERT_TRUE(sessions->postEvent(SessionStatus::CONSOLE_CONNECT, 2));
    // A parameter change is refused by the framework and changes nothing.
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);

    // That the next datagram is the stop report shows that SIGHUP caused none. By default SIGHUP
    // would end the process, so it is sent only after the service has reported that it runs.
    EXPECT_EQ(notify.receive(), "STOPPING=1\nSTATUS=Stopping");
    EXPECT_EQ(notify.receive(), "STATUS=Stopped");
    service_thread.join();

    expected.push_back("session CONSOLE_CONNECT 2");
    expected.push_back("stop");
    EXPECT_EQ(service.events(), expected);
    EXPECT_TRUE(service.allOnServiceThread());
    // The stop signal is the process's own again.
    struct sigaction action;
    // With a null new action, sigaction() only reads the current one.
    sigaction(SIGTERM, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);

    // These settings would otherwise reach later tests in the same process.
    unsetenv("NOTIFY_SOCKET");
    SessionSource::setCurrent(nullptr);
    ServiceControlManager::setCurrentForTesting(nullptr);
    sd_bus_flush_close_unref(login);
    umask(022);
}

TEST(SystemdServiceManagerTest, StopDuringStartWaitsUntilRunning)
{
    ScopedTempDir temp_dir;
    const std::filesystem::path socket_path = temp_dir.path() / "notify";
    NotifySocket notify(socket_path);
    ASSERT_EQ(setenv("NOTIFY_SOCKET", socket_path.c_str(), 1), 0);
    SessionSource::setCurrent(std::make_shared<SessionSourceSimulated>());
    SystemdServiceManager manager("unix:path=/nonexistent");
    ServiceControlManager::setCurrentForTesting(&manager);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TestService service;
    // Holds onStart() open until the test has sent the signal, so the stop is bound to come before
    // RUNNING.
    service.on_start = [released]() { released.wait(); };
    std::thread service_thread([&service]() { service.exec(); });

    // Left to its default action, SIGTERM would end the test process, so the signal waits for this
    // first report.
    EXPECT_EQ(notify.receive(), "STATUS=Starting");
    // The stop comes while onStart still runs; it is neither lost nor run before the start.
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    release.set_value();

    EXPECT_EQ(notify.receive(), "READY=1\nSTATUS=Running");
    EXPECT_EQ(notify.receive(), "STOPPING=1\nSTATUS=Stopping");
    EXPECT_EQ(notify.receive(), "STATUS=Stopped");
    service_thread.join();
    EXPECT_EQ(service.events(), (std::vector<std::string>{ "start", "stop" }));

    unsetenv("NOTIFY_SOCKET");
    SessionSource::setCurrent(nullptr);
    ServiceControlManager::setCurrentForTesting(nullptr);
    umask(022);
}

// The manager's socket went away (or never was): every report fails, and the service still
// starts, takes the stop signal and ends.
TEST(SystemdServiceManagerTest, UnreachableManagerDoesNotKeepTheServiceRunning)
{
    ScopedTempDir temp_dir;
    ASSERT_EQ(setenv("NOTIFY_SOCKET", (temp_dir.path() / "gone").c_str(), 1), 0);
    SessionSource::setCurrent(std::make_shared<SessionSourceSimulated>());
    SystemdServiceManager manager("unix:path=/nonexistent");
    ServiceControlManager::setCurrentForTesting(&manager);

    TestService service;
    // join() has no time limit but a future has one. The promise tells that exec() returned, so a
    // service that does not end can be reported.
    std::promise<void> ended;
    std::future<void> ended_future = ended.get_future();
    std::thread service_thread([&service, &ended]()
    {
        service.exec();
        ended.set_value();
    });

    // A hang guard only.
    for (int i = 0; i < 6000 && service.events().empty(); ++i)
        usleep(10000);
    // There is no report to wait for here, so the start event was polled for about 60 s at most.
    // It is recorded as onStart() begins, so the signal may still arrive before the service is
    // running.
    ASSERT_EQ(service.events(), (std::vector<std::string>{ "start" }));
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);

    if (ended_future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    {
        // The thread can never be joined; nothing sensible is left to run.
        fprintf(stderr, "The service did not end after the stop signal\n");
        abort();
    }
    service_thread.join();
    EXPECT_EQ(service.events(), (std::vector<std::string>{ "start", "stop" }));

    unsetenv("NOTIFY_SOCKET");
    SessionSource::setCurrent(nullptr);
    ServiceControlManager::setCurrentForTesting(nullptr);
    umask(022);
}

} // namespace

} // namespace base::win
