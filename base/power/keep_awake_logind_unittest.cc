/*
 * Tests KeepAwakeLogind against a login manager faked on a private bus, so that the machine's own
 * logind is left alone. FakeLogind starts dbus-daemon, then a thread that claims the login
 * manager's name and records each Inhibit call with the read end of its pipe. The tests point
 * DBUS_SYSTEM_BUS_ADDRESS at that bus, call resetIdleTimer() and count the records, while
 * isReleased() tells from the pipe whether an inhibitor was let go. The fixture puts the variable
 * back after each test.
 */
#include "base/power/keep_awake_logind.h"

#include "base/files/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace base {

namespace {

using namespace std::chrono_literals;

// Waits for |condition| with a hang guard only.
template <typename Condition>
bool eventually(Condition condition)
{
    // The steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A private message bus (a real dbus-daemon) and, on it, a login manager that speaks logind's
// Inhibit the way logind does: it hands out the write end of a pipe and watches the read end, so
// the inhibitor lasts until every copy of the write end is closed.
class FakeLogind
{
public:
    struct Inhibitor
    {
        std::string what, who, why, mode;
        int watched_end;
    };

    explicit FakeLogind(const std::filesystem::path& folder)
    {
        address_ = "unix:path=" + (folder / "system_bus").string();
        const std::string address_option = "--address=" + address_;
        std::vector<std::string> args = { "dbus-daemon", "--session", "--nofork", "--nopidfile",
                                          address_option };
        // The pointers lead into the strings of args, which must stay unchanged until the spawn;
        // the null pointer ends the list.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The result is an error number, not -1 with errno. A daemon_ of -1 keeps the destructor
        // from signalling a process that was not started.
        if (posix_spawnp(&daemon_, "dbus-daemon", nullptr, nullptr, argv.data(), environ) != 0)
            daemon_ = -1;

        const std::filesystem::path socket_path = folder / "system_bus";
        // The socket file shows that the daemon has come up. Returning here leaves ready_ at 0, so
        // isRunning() is false and no thread needs joining.
        if (daemon_ <= 0 || !eventually([&]() { return std::filesystem::exists(socket_path); }))
            return;

        thread_ = std::thread([this]() { serve(); });
        // Both outcomes of serve(), 1 and -1, end the wait; isRunning() then tells them apart.
        eventually([this]() { return ready_.load() != 0; });
    }

    ~FakeLogind()
    {
        stop_ = true;
        // Once the thread has ended, nothing else adds to inhibitors_, so the loop below needs no
        // lock. The daemon goes last, after the connection to it is closed.
        if (thread_.joinable())
            thread_.join();
        for (Inhibitor& inhibitor : inhibitors_)
            close(inhibitor.watched_end);
        if (daemon_ > 0)
        {
            kill(daemon_, SIGTERM);
            // Reaps the child, which would otherwise stay behind as a zombie.
            waitpid(daemon_, nullptr, 0);
        }
    }

    bool isRunning() const { return ready_.load() > 0; }
    const std::string& address() const { return address_; }

    std::vector<Inhibitor> inhibitors()
    {
        std::lock_guard lock(lock_);
        return inhibitors_;
    }

    // True once the holder has let inhibitor |index| go.
    bool isReleased(size_t index)
    {
        std::lock_guard lock(lock_);
        if (index >= inhibitors_.size())
            return false;
        // A zero timeout makes this a snapshot. Nothing is written to the pipe; POLLHUP comes up
        // when the last write end is closed.
        pollfd watch = { inhibitors_[index].watched_end, POLLIN, 0 };
        return poll(&watch, 1, 0) == 1 && (watch.revents & POLLHUP);
    }

private:
    // Runs on the serving thread, called from sd_bus_process(). A negative result makes sd-bus
    // answer the caller with an error.
    static int onInhibit(sd_bus_message* message, void* userdata, sd_bus_error*)
    {
        FakeLogind* self = static_cast<FakeLogind*>(userdata);
        const char* what = nullptr;
        const char* who = nullptr;
        const char* why = nullptr;
        const char* mode = nullptr;
        int result = sd_bus_message_read(message, "ssss", &what, &who, &why, &mode);
        if (result < 0)
            return result;

        int ends[2];
        // Close-on-exec keeps the ends out of programs started meanwhile; a stray copy of the
        // write end would hold the inhibitor open.
        if (pipe2(ends, O_CLOEXEC) != 0)
            return -errno;
        {
            // Recorded before the reply is sent, so a caller that has its answer already finds the
            // entry in inhibitors().
            std::lock_guard lock(self->lock_);
            self->inhibitors_.push_back({ what, who, why, mode, ends[0] });
        }
        result = sd_bus_reply_method_return(message, "h", ends[1]);
        // The reply holds its own duplicate of the descriptor. Left open here, this copy would
        // prevent the hang-up isReleased() looks for.
        close(ends[1]);
        return result;
    }

    void serve()
    {
        static const sd_bus_vtable kVtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeLogind::onInhibit,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END
        };

        sd_bus* bus = nullptr;
        sd_bus_slot* slot = nullptr;
        // The chain stops at the first failure. Descriptor passing must be negotiated before the
        // start, and the object is added before the name is requested, so whoever sees the name
        // can call the method.
        bool ok = sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address_.c_str()) >= 0 &&
                  sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_negotiate_fds(bus, 1) >= 0 &&
                  sd_bus_start(bus) >= 0 &&
                  sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", kVtable, this) >= 0 &&
                  sd_bus_request_name(bus, "org.freedesktop.login1", 0) >= 0;
        // Set only after the name is owned; the constructor waits for this.
        ready_ = ok ? 1 : -1;

        while (ok && !stop_)
        {
            const int processed = sd_bus_process(bus, nullptr);
            if (processed < 0)
                break;
            // Nothing was pending, so sleep until there is traffic. The limit is in microseconds:
            // 50 * 1000 is 50 ms, the longest an idle loop takes to notice stop_.
            if (processed == 0)
                sd_bus_wait(bus, 50 * 1000);
        }

        sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(bus);
    }

    std::string address_;
    pid_t daemon_ = -1;
    std::thread thread_;
    // 0 while starting, 1 when serving, -1 when the setup failed.
    std::atomic<int> ready_{ 0 };
    std::atomic<bool> stop_{ false };
    std::mutex lock_;
    // Guarded by lock_ while the thread runs. Entries are kept after release, so an index stays
    // valid, and each one owns its watched_end until the destructor.
    std::vector<Inhibitor> inhibitors_;
};

class KeepAwakeLogindTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The value is copied because the returned pointer may not survive a later setenv().
        const char* old = getenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (old)
            old_address_ = old;
        // Kept apart from the text, since a variable set to nothing differs from one that is not
        // set.
        had_address_ = old != nullptr;
    }

    void TearDown() override
    {
        if (had_address_)
            setenv("DBUS_SYSTEM_BUS_ADDRESS", old_address_.c_str(), 1);
        else
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    ScopedTempDir temp_;
    std::string old_address_;
    bool had_address_ = false;
};

} // namespace

TEST_F(KeepAwakeLogindTest, HoldsOneIdleInhibitorWhileActivityGoesOn)
{
    FakeLogind logind(temp_.path());
    ASSERT_TRUE(logind.isRunning());
    setenv("DBUS_SYSTEM_BUS_ADDRESS", logind.address().c_str(), 1);

    {
        // Many requests within the hold: one inhibitor, of the idle kind, blocking.
        KeepAwakeLogind keep_awake(std::chrono::hours(1));
        // The hold is an hour, so the four calls after the first must not ask for another
        // inhibitor.
        for (int i = 0; i < 5; ++i)
            keep_awake.resetIdleTimer();
        std::vector<FakeLogind::Inhibitor> inhibitors = logind.inhibitors();
        ASSERT_EQ(inhibitors.size(), 1u);
        EXPECT_EQ(inhibitors[0].what, "idle");
        EXPECT_EQ(inhibitors[0].mode, "block");
        EXPECT_FALSE(inhibitors[0].who.empty());
        EXPECT_FALSE(inhibitors[0].why.empty());
    }
    // Gone with its owner.
    EXPECT_TRUE(eventually([&]() { return logind.isReleased(0); }));

    // Let go once activity stops; taken again when it comes back.
    KeepAwakeLogind keep_awake(50ms);
    keep_awake.resetIdleTimer();
    // The count includes the released one from the block above, so the new inhibitor has index 1.
    ASSERT_EQ(logind.inhibitors().size(), 2u);
    EXPECT_TRUE(eventually([&]() { return logind.isReleased(1); }));
    keep_awake.resetIdleTimer();
    EXPECT_EQ(logind.inhibitors().size(), 3u);
}

TEST_F(KeepAwakeLogindTest, MissingLoginManagerIsAskedAgainOnlyAfterTheHold)
{
    // No bus yet: the request goes on without an inhibitor.
    const std::string address = "unix:path=" + (temp_.path() / "system_bus").string();
    // Nothing listens at this path yet, but the fake started below will use the same one.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    KeepAwakeLogind keep_awake(std::chrono::hours(1));
    keep_awake.resetIdleTimer();
    KeepAwakeLogind short_hold(1ms);
    short_hold.resetIdleTimer();

    // The login manager comes up: within the hold the failed call is not repeated; past it,
    // it is.
    FakeLogind logind(temp_.path());
    ASSERT_TRUE(logind.isRunning());
    ASSERT_EQ(logind.address(), address);
    // The hour has not passed since the failed attempt, so no call may reach the fake.
    keep_awake.resetIdleTimer();
    EXPECT_TRUE(logind.inhibitors().empty());
    // The 1 ms hold is over by now, so this request tries again and succeeds.
    short_hold.resetIdleTimer();
    EXPECT_EQ(logind.inhibitors().size(), 1u);
}

} // namespace base
