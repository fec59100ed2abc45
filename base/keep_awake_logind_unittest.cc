#include "base/keep_awake_logind.h"

#include "base/system_bus.h"
#include "base/win/private_bus_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace base {

namespace {

using namespace std::chrono_literals;

// Waits for |condition| with a hang guard only.
template <typename Condition>
bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A stand-in for the login manager on a private bus that answers Inhibit as logind does: it
// hands out the write end of a pipe and watches the read end, so the inhibitor lasts until every
// copy of the write end is closed.
class FakeLogind
{
public:
    struct Inhibitor
    {
        std::string what, who, why, mode;
        int watched_end;
    };

    explicit FakeLogind(const std::string& address)
    {
        if (!address.empty() && connect(address))
            thread_ = std::thread([this]() { serve(); });
    }

    ~FakeLogind()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        sd_bus_slot_unref(slot_);
        sd_bus_flush_close_unref(bus_);
        for (Inhibitor& inhibitor : inhibitors_)
            close(inhibitor.watched_end);
    }

    bool isReady() const { return thread_.joinable(); }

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
        pollfd watch = { inhibitors_[index].watched_end, POLLIN, 0 };
        return poll(&watch, 1, 0) == 1 && (watch.revents & POLLHUP);
    }

private:
    bool connect(const std::string& address)
    {
        static const sd_bus_vtable kVtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeLogind::onInhibit,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END
        };
        return openSystemBus(address, &bus_) >= 0 &&
               sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/login1",
                                        "org.freedesktop.login1.Manager", kVtable, this) >= 0 &&
               sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0;
    }

    void serve()
    {
        while (!stop_)
        {
            const int processed = sd_bus_process(bus_, nullptr);
            if (processed < 0)
                break;
            if (processed == 0)
                sd_bus_wait(bus_, 50 * 1000);
        }
    }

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
        if (pipe2(ends, O_CLOEXEC) != 0)
            return -errno;
        {
            std::lock_guard lock(self->lock_);
            self->inhibitors_.push_back({ what, who, why, mode, ends[0] });
        }
        result = sd_bus_reply_method_return(message, "h", ends[1]);
        close(ends[1]);
        return result;
    }

    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{ false };
    std::mutex lock_;
    std::vector<Inhibitor> inhibitors_;
};

} // namespace

TEST(KeepAwakeLogindTest, HoldsOneIdleInhibitorWhileActivityGoesOn)
{
    PrivateMessageBus message_bus;
    if (!message_bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not installed";
    FakeLogind logind(message_bus.address());
    ASSERT_TRUE(logind.isReady());

    {
        // Many requests within the hold: one inhibitor, of the idle kind, blocking.
        KeepAwakeLogind keep_awake(std::chrono::hours(1), message_bus.address());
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
    KeepAwakeLogind keep_awake(50ms, message_bus.address());
    keep_awake.resetIdleTimer();
    ASSERT_EQ(logind.inhibitors().size(), 2u);
    EXPECT_TRUE(eventually([&]() { return logind.isReleased(1); }));
    keep_awake.resetIdleTimer();
    EXPECT_EQ(logind.inhibitors().size(), 3u);
}

TEST(KeepAwakeLogindTest, MissingLoginManagerIsAskedAgainOnlyAfterTheHold)
{
    PrivateMessageBus message_bus;
    if (!message_bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not installed";

    // Nobody answers for the login manager yet: the requests go on without an inhibitor.
    KeepAwakeLogind keep_awake(std::chrono::hours(1), message_bus.address());
    keep_awake.resetIdleTimer();
    KeepAwakeLogind short_hold(1ms, message_bus.address());
    const auto short_hold_asked = std::chrono::steady_clock::now();
    short_hold.resetIdleTimer();

    // It comes up: within the hold the failed call is not repeated; past it, it is. The login
    // manager can be up in less than the short hold, so wait for that hold to end.
    FakeLogind logind(message_bus.address());
    ASSERT_TRUE(logind.isReady());
    keep_awake.resetIdleTimer();
    EXPECT_TRUE(logind.inhibitors().empty());
    std::this_thread::sleep_until(short_hold_asked + 2ms);
    short_hold.resetIdleTimer();
    EXPECT_EQ(logind.inhibitors().size(), 1u);

    // No bus at all is no failure of the caller either.
    KeepAwakeLogind no_bus(1ms, "unix:path=/nonexistent/bus");
    no_bus.resetIdleTimer();
}

} // namespace base
