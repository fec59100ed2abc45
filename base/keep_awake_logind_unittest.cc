#include "base/keep_awake_logind.h"

#include "base/fake_logind_test_util.h"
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

using test::FakeLogind;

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
    // Over at once: the next request asks again however soon it comes.
    KeepAwakeLogind short_hold(0ms, message_bus.address());
    short_hold.resetIdleTimer();

    // It comes up: within the hold the failed call is not repeated; past it, it is.
    FakeLogind logind(message_bus.address());
    ASSERT_TRUE(logind.isReady());
    keep_awake.resetIdleTimer();
    EXPECT_TRUE(logind.inhibitors().empty());
    short_hold.resetIdleTimer();
    EXPECT_EQ(logind.inhibitors().size(), 1u);

    // No bus at all is no failure of the caller either.
    KeepAwakeLogind no_bus(1ms, "unix:path=/nonexistent/bus");
    no_bus.resetIdleTimer();
}

} // namespace base
