/*
 * Tests the power controller with a recorder, with a faked login manager on a private bus, and
 * with no login manager at all. FakeLogin connects to the bus, claims logind's name and answers
 * calls on its own thread, noting each method and its argument. Tests install a LogindPowerBackend
 * with the fake's address, call the controller and compare the noted calls. Since the backend is
 * shared by the whole process, each test that sets one ends by installing a recorder again.
 */
#include "base/power_controller.h"

#include "base/files/scoped_temp_dir.h"
#include "base/power_backend.h"
#include "base/scoped_environment_test_util.h"
#include "base/system_bus.h"
#include "base/win/private_bus_test_util.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

namespace base {

namespace {

using Action = PowerBackend::Action;

TEST(PowerControllerTest, RequestsAreRecordedByDefault)
{
    auto recorder = std::make_shared<RecordingPowerBackend>();
    // The backend that was in place is returned, which lets the test inspect the default.
    std::shared_ptr<PowerBackend> previous = PowerController::setBackend(recorder);
    // Nothing but a recorder is ever the default.
    EXPECT_NE(dynamic_cast<RecordingPowerBackend*>(previous.get()), nullptr);

    EXPECT_TRUE(PowerController::shutdown());
    EXPECT_TRUE(PowerController::reboot());
    EXPECT_TRUE(PowerController::logoff());
    EXPECT_TRUE(PowerController::lock());
    // The recorder keeps the order of the calls as well as their kind.
    EXPECT_EQ(recorder->actions(),
              (std::vector<Action>{ Action::SHUTDOWN, Action::REBOOT, Action::LOGOFF, Action::LOCK }));

    // Null installs a fresh recorder, so later requests do not end up in this test's list.
    PowerController::setBackend(nullptr);
}

// A private message bus with a stand-in for the login manager that records the calls it gets.
class FakeLogin
{
public:
    FakeLogin()
    {
        address_ = message_bus_.address();
        // The thread starts only when the bus runs and the name was claimed, so a joinable thread
        // is what isReady() takes as success. An empty address means there is no bus, which the
        // tests treat as a reason to skip.
        if (!address_.empty() && connect())
            thread_ = std::thread([this]() { serve(); });
    }

    ~FakeLogin()
    {
        // The thread uses bus_ until it ends, so it is joined before the slot and the connection
        // are released.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        sd_bus_slot_unref(slot_);
        sd_bus_flush_close_unref(bus_);
    }

    bool isReady() const { return thread_.joinable(); }
    const std::string& address() const { return address_; }

    std::vector<std::string> calls()
    {
        std::lock_guard lock(lock_);
        return calls_;
    }

private:
    // Runs on the constructing thread before serve() starts; from then until the join, only the
    // serving thread touches bus_.
    bool connect()
    {
        if (openSystemBus(address_, &bus_) < 0)
            return false;
        // Static because sd-bus keeps using the table after the registration returns.
        static const sd_bus_vtable kVtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("PowerOff", "b", "", &FakeLogin::onCall, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Reboot", "b", "", &FakeLogin::onCall, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("LockSession", "s", "", &FakeLogin::onSessionCall,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("TerminateSession", "s", "", &FakeLogin::onSessionCall,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END
        };
        // The object is registered before the name is claimed, so a caller who finds the name also
        // finds the methods.
        return sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/login1",
                                        "org.freedesktop.login1.Manager", kVtable, this) >= 0 &&
               sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0;
    }

    void serve()
    {
        while (!stop_)
        {
            // A positive result means something was handled and more may be queued, so the loop
            // goes round without waiting.
            int result = sd_bus_process(bus_, nullptr);
            if (result < 0)
                break;
            // At most 50000 microseconds, or 50 ms, so that stop_ is noticed even on a quiet bus.
            if (result == 0)
                sd_bus_wait(bus_, 50000);
        }
    }

    static int onCall(sd_bus_message* message, void* userdata, sd_bus_error* error)
    {
        FakeLogin* self = static_cast<FakeLogin*>(userdata);
        // Starts as 1, so a message whose argument cannot be read is noted as interactive and does
        // not match the expected "quiet".
        int interactive = 1;
        sd_bus_message_read(message, "b", &interactive);
        const std::string member = sd_bus_message_get_member(message);
        {
            // Noted before the answer goes out: once the backend's call returns, the test can read
            // the entry. A refused call is noted too.
            std::lock_guard lock(self->lock_);
            self->calls_.push_back(member + (interactive ? " interactive" : " quiet"));
        }
        // The second kind of request is refused, as logind refuses an unauthorized caller.
        if (member == "Reboot")
            return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "Not allowed");
        // An empty signature matches the methods' declared empty result.
        return sd_bus_reply_method_return(message, "");
    }

    // Notes the method with the session id, as in "LockSession 7".
    static int onSessionCall(sd_bus_message* message, void* userdata, sd_bus_error* /* error */)
    {
        FakeLogin* self = static_cast<FakeLogin*>(userdata);
        const char* session = "";
        sd_bus_message_read(message, "s", &session);
        {
            std::lock_guard lock(self->lock_);
            self->calls_.push_back(std::string(sd_bus_message_get_member(message)) + " " + session);
        }
        return sd_bus_reply_method_return(message, "");
    }

    // Declared first and so destroyed last, after the destructor has closed the connection to this
    // bus.
    PrivateMessageBus message_bus_;
    std::string address_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{ false };
    std::mutex lock_;
    // Filled by the serving thread and read by the test, both under lock_.
    std::vector<std::string> calls_;
};

TEST(PowerControllerTest, LogindBackendSpeaksToTheLoginManager)
{
    FakeLogin login;
    if (login.address().empty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(login.isReady());

    PowerController::setBackend(std::make_shared<LogindPowerBackend>(login.address()));
    EXPECT_TRUE(PowerController::shutdown());
    // The fake answers Reboot with an access error, which must come back as false.
    EXPECT_FALSE(PowerController::reboot());

    // Stays null when there is no session, and free() accepts null.
    char* session = nullptr;
    const bool in_session = sd_pid_get_session(0, &session) >= 0;
    free(session);
    // Within a session both calls would reach the fake and add entries to the two expected below.
    if (!in_session)
    {
        // Outside a login session there is nothing to lock or log off.
        EXPECT_FALSE(PowerController::lock());
        EXPECT_FALSE(PowerController::logoff());
    }
    PowerController::setBackend(nullptr);

    // "quiet" shows that the interactive argument arrived as 0. The refused reboot is listed as
    // well, since the call did arrive.
    EXPECT_EQ(login.calls(), (std::vector<std::string>{ "PowerOff quiet", "Reboot quiet" }));
}

TEST(PowerControllerTest, LogindBackendActsOnTheSessionItWasStartedIn)
{
    FakeLogin login;
    if (login.address().empty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(login.isReady());

    // The service starts the agent outside the session's control group and names the session.
    test::ScopedEnvironment environment({ { "XDG_SESSION_ID", "7" } });
    char* own = nullptr;
    // Follows the backend's own order: the session found for the process comes before the
    // variable, so the test also holds when run inside a login session.
    const std::string session = sd_pid_get_session(0, &own) >= 0 ? own : "7";
    free(own);

    PowerController::setBackend(std::make_shared<LogindPowerBackend>(login.address()));
    EXPECT_TRUE(PowerController::lock());
    EXPECT_TRUE(PowerController::logoff());
    PowerController::setBackend(nullptr);

    // Both calls must name the same session, lock first.
    EXPECT_EQ(login.calls(), (std::vector<std::string>{ "LockSession " + session,
                                                        "TerminateSession " + session }));
}

TEST(PowerControllerTest, WithoutTheLoginManagerEveryActionFails)
{
    // A bus on which nobody owns the login manager's name.
    PrivateMessageBus empty_bus;
    if (!empty_bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not installed";
    ScopedTempDir temp;
    // Gives logoff and lock a session, so that they get as far as the bus call. Otherwise they
    // could stop with the missing session as reason, which does not contain "logind".
    test::ScopedEnvironment environment({ { "XDG_SESSION_ID", "7" } });

    // The reason is a part of the expected error text. On the empty bus it comes from the failed
    // method call; with no socket at the address, opening the bus already fails.
    struct Case
    {
        const char* name;
        std::string address;
        const char* reason;
    } cases[] = {
        { "bus without logind", empty_bus.address(), "logind" },
        { "no bus", "unix:path=" + (temp.path() / "none").string(), "no system bus" },
    };
    for (const Case& test_case : cases)
    {
        SCOPED_TRACE(test_case.name);
        LogindPowerBackend backend(test_case.address);
        for (Action action : { Action::SHUTDOWN, Action::REBOOT, Action::LOGOFF, Action::LOCK })
        {
            // A fresh string for each action, so a reason left from the previous one cannot
            // satisfy the check.
            std::string error;
            EXPECT_FALSE(backend.perform(action, &error)) << PowerBackend::actionName(action);
            EXPECT_NE(error.find(test_case.reason), std::string::npos) << error;
        }
    }
}

} // namespace

} // namespace base
