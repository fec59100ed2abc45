#include "base/desktop/power_save_blocker.h"

#include "base/desktop/x11/x_painter_test_util.h"
#include "base/desktop/x11/xvfb_test_util.h"
#include "base/win/private_bus_test_util.h"
#include "base/win/served_bus_test_util.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
// After gtest: Xlib defines macros that its headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace base {

namespace {

// A stand-in for the desktop's screen saver service on a private bus: it hands out cookies and
// records who inhibits and who lets go.
class FakeScreenSaver
{
public:
    struct Call
    {
        std::string method;
        std::string application;
        std::string reason;
        uint32_t cookie;
    };

    explicit FakeScreenSaver(const std::string& address)
        : served_(address)
    {
        static const sd_bus_vtable kVtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ss", "u", &FakeScreenSaver::onInhibit,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("UnInhibit", "u", "", &FakeScreenSaver::onUnInhibit,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END
        };
        if (served_.bus() &&
            sd_bus_add_object_vtable(served_.bus(), nullptr, "/org/freedesktop/ScreenSaver",
                                     "org.freedesktop.ScreenSaver", kVtable, this) >= 0 &&
            sd_bus_request_name(served_.bus(), "org.freedesktop.ScreenSaver", 0) >= 0)
        {
            served_.start();
        }
    }

    bool isReady() const { return served_.isServing(); }

    std::vector<Call> calls()
    {
        std::lock_guard lock(lock_);
        return calls_;
    }

private:
    static int onInhibit(sd_bus_message* message, void* userdata, sd_bus_error*)
    {
        FakeScreenSaver* self = static_cast<FakeScreenSaver*>(userdata);
        const char* application = nullptr;
        const char* reason = nullptr;
        const int result = sd_bus_message_read(message, "ss", &application, &reason);
        if (result < 0)
            return result;
        std::lock_guard lock(self->lock_);
        const uint32_t cookie = ++self->last_cookie_;
        self->calls_.push_back({ "Inhibit", application, reason, cookie });
        return sd_bus_reply_method_return(message, "u", cookie);
    }

    static int onUnInhibit(sd_bus_message* message, void* userdata, sd_bus_error*)
    {
        FakeScreenSaver* self = static_cast<FakeScreenSaver*>(userdata);
        uint32_t cookie = 0;
        const int result = sd_bus_message_read(message, "u", &cookie);
        if (result < 0)
            return result;
        {
            std::lock_guard lock(self->lock_);
            self->calls_.push_back({ "UnInhibit", std::string(), std::string(), cookie });
        }
        return sd_bus_reply_method_return(message, "");
    }

    std::mutex lock_;
    std::vector<Call> calls_;
    uint32_t last_cookie_ = 40;
    // Last: stops serving before the rest goes.
    ServedBus served_;
};

int saverState(Display* display)
{
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    XScreenSaverQueryInfo(display, DefaultRootWindow(display), info);
    const int state = info->state;
    XFree(info);
    return state;
}

// Polls until the saver is on; gives up after a generous bound so a broken server cannot hang.
bool waitForSaver(Display* display)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (saverState(display) == ScreenSaverOn)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

TEST(PowerSaveBlockerTest, ScreenSaverStaysOffWhileTheBlockerLives)
{
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(32, 32));
    ASSERT_TRUE(xvfb);
    test::Painter client;
    Display* display = client.display();

    // A one-second saver comes on by itself here.
    XSetScreenSaver(display, 1, 0, DontPreferBlanking, AllowExposures);
    XSync(display, False);
    ASSERT_TRUE(waitForSaver(display));

    XForceScreenSaver(display, ScreenSaverReset);
    XSync(display, False);
    {
        // No session bus here: the X part alone.
        PowerSaveBlocker blocker("unix:path=/nonexistent");
        EXPECT_TRUE(blocker.isActive());

        // Three saver periods pass without it starting.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        EXPECT_EQ(saverState(display), ScreenSaverOff);
    }

    // Without the blocker it comes back.
    EXPECT_TRUE(waitForSaver(display));
}

TEST(PowerSaveBlockerTest, DesktopsScreenSaverIsInhibitedWhileTheBlockerLives)
{
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(32, 32));
    ASSERT_TRUE(xvfb);
    PrivateMessageBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not installed";
    FakeScreenSaver screen_saver(bus.address());
    ASSERT_TRUE(screen_saver.isReady());

    {
        PowerSaveBlocker blocker(bus.address());
        EXPECT_TRUE(blocker.isActive());

        const std::vector<FakeScreenSaver::Call> calls = screen_saver.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].method, "Inhibit");
        EXPECT_EQ(calls[0].application, "Orvel");
        EXPECT_EQ(calls[0].reason, "Orvel session is active");
    }

    // Released with the cookie it was given, once.
    const std::vector<FakeScreenSaver::Call> calls = screen_saver.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].method, "UnInhibit");
    EXPECT_EQ(calls[1].cookie, calls[0].cookie);

    // A session without the service keeps the X part.
    PrivateMessageBus empty_bus;
    ASSERT_TRUE(empty_bus.isRunning());
    PowerSaveBlocker blocker(empty_bus.address());
    EXPECT_TRUE(blocker.isActive());
}

} // namespace base
