#include "base/desktop/settings/xfconf_store.h"

#include "base/desktop/desktop_environment_win.h"
#include "base/desktop/x11/xvfb_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/win/private_bus_test_util.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace base {

namespace {

using namespace std::chrono_literals;

constexpr char kXfconfd[] = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";

// Xfce's own settings daemon on a private bus, keeping its files in a folder of its own.
class XfconfDaemon
{
public:
    explicit XfconfDaemon(const std::string& bus_address)
    {
        std::vector<std::string> environment = {
            "DBUS_SESSION_BUS_ADDRESS=" + bus_address,
            "XDG_CONFIG_HOME=" + (home_.path() / "config").string(),
            "XDG_CONFIG_DIRS=" + (home_.path() / "system").string(),
            "HOME=" + home_.path().string(),
            "PATH=/usr/bin:/bin",
        };
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        char* argv[] = { const_cast<char*>("xfconfd"), nullptr };
        if (posix_spawn(&pid_, kXfconfd, nullptr, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
    }

    ~XfconfDaemon()
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool isStarted() const { return pid_ > 0; }

private:
    ScopedTempDir home_;
    pid_t pid_ = -1;
};

// Polls the bus until |name| has an owner; the time-out only guards against a hang.
bool waitForName(const std::string& bus_address, const char* name)
{
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection)
        return false;

    bool owned = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!owned && std::chrono::steady_clock::now() < deadline)
    {
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply)
        {
            gboolean has_owner = FALSE;
            g_variant_get(reply, "(b)", &has_owner);
            g_variant_unref(reply);
            owned = has_owner;
        }
        if (!owned)
            std::this_thread::sleep_for(20ms);
    }
    g_object_unref(connection);
    return owned;
}

} // namespace

TEST(XfconfStoreTest, WishesReachXfconfAndComeBackExactly)
{
    if (access(kXfconfd, X_OK) != 0)
        GTEST_SKIP() << "xfconf is not installed (tools/install_deps.sh installs it)";
    PrivateMessageBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not installed";
    XfconfDaemon daemon(bus.address());
    ASSERT_TRUE(daemon.isStarted());
    ASSERT_TRUE(waitForName(bus.address(), "org.xfce.Xfconf"));
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(32, 32));
    ASSERT_TRUE(xvfb);

    // What the user's own Xfce has: a picture per monitor and workspace, subpixel fonts and the
    // compositor on; the animation setting was never touched.
    const std::string first_backdrop =
        "xfce4-desktop /backdrop/screen0/monitorVirtual-1/workspace0/image-style";
    const std::string second_backdrop =
        "xfce4-desktop /backdrop/screen0/monitorVirtual-1/workspace1/image-style";
    const std::string fonts = "xsettings /Xft/Antialias";
    const std::string animations = "xsettings /Gtk/EnableAnimations";
    const std::string compositing = "xfwm4 /general/use_compositing";

    XfconfStore user(bus.address());
    ASSERT_TRUE(user.write(first_backdrop, "5"));
    ASSERT_TRUE(user.write(second_backdrop, "3"));
    ASSERT_TRUE(user.write("xfce4-desktop /backdrop/screen0/monitorVirtual-1/workspace0/last-image",
                           "'/home/user/beach.png'"));
    ASSERT_TRUE(user.write(fonts, "1"));
    ASSERT_TRUE(user.write(compositing, "true"));
    ASSERT_EQ(user.read(animations), std::nullopt);

    {
        DesktopEnvironmentWin environment(std::make_unique<XfconfStore>(bus.address()));
        environment.setWallpaper(false);
        environment.setFontSmoothing(false);
        environment.setEffects(false);

        EXPECT_EQ(user.read(first_backdrop), "0");
        EXPECT_EQ(user.read(second_backdrop), "0");
        EXPECT_EQ(user.read(fonts), "0");
        EXPECT_EQ(user.read(animations), "false");
        EXPECT_EQ(user.read(compositing), "false");
    }

    EXPECT_EQ(user.read(first_backdrop), "5");
    EXPECT_EQ(user.read(second_backdrop), "3");
    EXPECT_EQ(user.read(fonts), "1");
    EXPECT_EQ(user.read(compositing), "true");
    // Never set, so not written with a default either.
    EXPECT_EQ(user.read(animations), std::nullopt);
}

TEST(XfconfStoreTest, WithoutTheDaemonNothingChanges)
{
    PrivateMessageBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not installed";
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(32, 32));
    ASSERT_TRUE(xvfb);

    // Nobody owns the name on this bus; without a bus at all it is the same.
    for (const std::string& address : { bus.address(), std::string("unix:path=/nonexistent") })
    {
        auto store = std::make_unique<XfconfStore>(address);
        EXPECT_EQ(store->read("xsettings /Xft/Antialias"), std::nullopt);
        EXPECT_FALSE(store->write("xsettings /Xft/Antialias", "0"));

        DesktopEnvironmentWin environment(std::move(store));
        environment.setWallpaper(false);
        environment.setFontSmoothing(false);
        environment.setEffects(false);
    }
}

} // namespace base
