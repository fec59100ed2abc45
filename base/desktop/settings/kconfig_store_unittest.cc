/*
 * Runs the store under a DesktopEnvironmentWin against the real KDE tools, a private message bus
 * and a temporary configuration folder. The test looks at both effects of a change: the text of
 * kdeglobals, and the reload signals that SignalRecorder collects from the bus as strings. The
 * recorder has to listen before the first wish, or early signals would be missed and the count
 * would never be reached.
 */
#include "base/desktop/settings/kconfig_store.h"

#include "base/desktop/desktop_environment_win.h"
#include "base/desktop/x11/xvfb_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/scoped_environment_test_util.h"
#include "base/win/private_bus_test_util.h"
#include "base/win/served_bus_test_util.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace base {

namespace {

using namespace std::chrono_literals;

// Records the reload signals KDE's programs listen to on a private bus.
class SignalRecorder
{
public:
    // Serving starts only after both matches are in place. If the bus is missing or a match fails,
    // start() is not called, which the test checks through isReady().
    explicit SignalRecorder(const std::string& address)
        : served_(address)
    {
        if (served_.bus() &&
            sd_bus_add_match(served_.bus(), nullptr, "type='signal',path='/KGlobalSettings'",
                             &onSignal, this) >= 0 &&
            sd_bus_add_match(served_.bus(), nullptr, "type='signal',path='/KWin'", &onSignal,
                             this) >= 0)
        {
            served_.start();
        }
    }

    bool isReady() const { return served_.isServing(); }

    // Waits until |count| signals came; the time-out only guards against a hang.
    std::vector<std::string> waitFor(size_t count)
    {
        // Polls every 5 ms and returns a copy taken under the lock. After the time-out it returns
        // what has come so far, so the caller must check the size before indexing.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline)
        {
            {
                std::lock_guard lock(lock_);
                if (signals_.size() >= count)
                    return signals_;
            }
            std::this_thread::sleep_for(5ms);
        }
        std::lock_guard lock(lock_);
        return signals_;
    }

private:
    // Turns a message into text such as "org.kde.KGlobalSettings.notifyChange(3,7)". KWin's
    // reloadConfig carries no arguments, so reading two integers does not succeed and the name
    // stands without brackets. Returning 0 leaves the message to other handlers too.
    static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*)
    {
        SignalRecorder* self = static_cast<SignalRecorder*>(userdata);
        std::ostringstream text;
        text << sd_bus_message_get_interface(message) << "." << sd_bus_message_get_member(message);
        int32_t type = 0;
        int32_t argument = 0;
        if (sd_bus_message_read(message, "ii", &type, &argument) > 0)
            text << "(" << type << "," << argument << ")";
        std::lock_guard lock(self->lock_);
        self->signals_.push_back(text.str());
        return 0;
    }

    // Guards signals_, which the bus callback fills while waitFor() reads it.
    std::mutex lock_;
    std::vector<std::string> signals_;
    // Last: stops serving before the rest goes.
    ServedBus served_;
};

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

TEST(KConfigStoreTest, WishesReachKdesFilesAndComeBackExactlyWithReloadSignals)
{
    if (access("/usr/bin/kwriteconfig5", X_OK) != 0)
        GTEST_SKIP() << "kwriteconfig5 is not installed (tools/install_deps.sh installs it)";
    PrivateMessageBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not installed";
    SignalRecorder recorder(bus.address());
    ASSERT_TRUE(recorder.isReady());
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(32, 32));
    ASSERT_TRUE(xvfb);

    // The user turned font smoothing on; the animation speed was never set.
    ScopedTempDir config;
    // The KDE tools find their files through XDG_CONFIG_HOME, so this keeps them away from the
    // real configuration of whoever runs the test. It must be set before the store starts a tool.
    test::ScopedEnvironment environment({ { "XDG_CONFIG_HOME", config.path().c_str() } });
    const std::filesystem::path kdeglobals = config.path() / "kdeglobals";
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // tool reads it.
    std::ofstream(kdeglobals) << "[General]\nXftAntialias=true\n";

    {
        // The inner scope matters: the wishes hold until |desktop| is destroyed at its end, and
        // the checks after it see the restored file.
        DesktopEnvironmentWin desktop(std::make_unique<KConfigStore>(bus.address()));
        desktop.setWallpaper(false);
        desktop.setFontSmoothing(false);
        desktop.setEffects(false);

        const std::string text = fileText(kdeglobals);
        EXPECT_NE(text.find("XftAntialias=false"), std::string::npos) << text;
        EXPECT_NE(text.find("AnimationDurationFactor=0"), std::string::npos) << text;
    }

    const std::string text = fileText(kdeglobals);
    EXPECT_NE(text.find("XftAntialias=true"), std::string::npos) << text;
    // A key that was absent must be gone again, not written with some default value; this is where
    // the store's reset() differs from its write().
    EXPECT_EQ(text.find("AnimationDurationFactor"), std::string::npos) << text;

    // Every change is announced: fonts to the programs, the style to them and a reload to the
    // window manager. Each wish reverts and applies again: fonts off (1), back and off again
    // with effects off (1 + 1 + 2), both back at the end (3).
    const std::vector<std::string> signals = recorder.waitFor(8);
    // Stops the test on a wrong count, as the indexes below would otherwise run past the end.
    ASSERT_EQ(signals.size(), 8u);
    // By index: 0 fonts off, 1 fonts back, 2 fonts off again, 3 and 4 effects off, 5 fonts back, 6
    // and 7 effects back. Signals 1 and 2 are covered by the count alone.
    EXPECT_EQ(signals[0], "org.kde.KGlobalSettings.notifyChange(1,0)");
    EXPECT_EQ(signals[3], "org.kde.KGlobalSettings.notifyChange(3,7)");
    EXPECT_EQ(signals[4], "org.kde.KWin.reloadConfig");
    EXPECT_EQ(signals[5], "org.kde.KGlobalSettings.notifyChange(1,0)");
    EXPECT_EQ(signals[6], "org.kde.KGlobalSettings.notifyChange(3,7)");
    EXPECT_EQ(signals[7], "org.kde.KWin.reloadConfig");
}

} // namespace base
