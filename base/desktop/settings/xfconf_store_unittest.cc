#include "base/desktop/settings/xfconf_store.h"

#include "base/desktop/desktop_environment_win.h"
#include "base/desktop/settings/xfconf_daemon_test_util.h"
#include "base/desktop/x11/xvfb_test_util.h"
#include "base/win/private_bus_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace base {

using test::kXfconfd;
using test::XfconfDaemon;
using test::waitForName;

// Xfce's settings daemon on a bus of the test's own, and an X server for the desktop.
class XfconfStoreWithDaemonTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (access(kXfconfd, X_OK) != 0)
            GTEST_SKIP() << "xfconf is not installed (tools/install_deps.sh installs it)";
        if (!bus_.isRunning())
            GTEST_SKIP() << "dbus-daemon is not installed";
        daemon_ = std::make_unique<XfconfDaemon>(bus_.address());
        ASSERT_TRUE(daemon_->isStarted());
        ASSERT_TRUE(waitForName(bus_.address(), "org.xfce.Xfconf"));
        xvfb_ = test::XvfbServer::start(Size(32, 32));
        ASSERT_TRUE(xvfb_);
    }

    PrivateMessageBus bus_;
    std::unique_ptr<XfconfDaemon> daemon_;
    std::unique_ptr<test::XvfbServer> xvfb_;
};

TEST_F(XfconfStoreWithDaemonTest, WishesReachXfconfAndComeBackExactly)
{

    // What the user's own Xfce has: a picture per monitor and workspace, subpixel fonts and the
    // compositor on; the animation setting was never touched.
    const std::string first_backdrop =
        "xfce4-desktop /backdrop/screen0/monitorVirtual-1/workspace0/image-style";
    const std::string second_backdrop =
        "xfce4-desktop /backdrop/screen0/monitorVirtual-1/workspace1/image-style";
    const std::string fonts = "xsettings /Xft/Antialias";
    const std::string animations = "xsettings /Gtk/EnableAnimations";
    const std::string compositing = "xfwm4 /general/use_compositing";

    XfconfStore user(bus_.address());
    ASSERT_TRUE(user.write(first_backdrop, "5"));
    ASSERT_TRUE(user.write(second_backdrop, "3"));
    ASSERT_TRUE(user.write("xfce4-desktop /backdrop/screen0/monitorVirtual-1/workspace0/last-image",
                           "'/home/user/beach.png'"));
    ASSERT_TRUE(user.write(fonts, "1"));
    ASSERT_TRUE(user.write(compositing, "true"));
    ASSERT_EQ(user.read(animations), std::nullopt);

    {
        DesktopEnvironmentWin environment(std::make_unique<XfconfStore>(bus_.address()));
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

namespace {

// Xfce's store, whose daemon does not answer reads: it is stopped for each and continued after.
class UnreadableStore final : public DesktopSettingsStore
{
public:
    UnreadableStore(const std::string& bus_address, XfconfDaemon* daemon)
        : store_(bus_address), daemon_(daemon)
    {
        // Nothing.
    }

    const char* name() const final { return store_.name(); }
    Desktop desktop() const final { return store_.desktop(); }
    std::vector<Setting> settingsFor(Item item) final { return store_.settingsFor(item); }
    bool tryRead(const std::string& key, std::optional<std::string>* value) final
    {
        EXPECT_TRUE(daemon_->stop());
        const bool answered = store_.tryRead(key, value);
        EXPECT_TRUE(daemon_->resume());
        return answered;
    }
    bool write(const std::string& key, const std::string& value) final
    {
        return store_.write(key, value);
    }
    bool reset(const std::string& key) final { return store_.reset(key); }
    void commit() final { store_.commit(); }

private:
    XfconfStore store_;
    XfconfDaemon* daemon_;
};

} // namespace

// The user's value could not be read, so it could not be put back later either: it is not
// written over.
TEST_F(XfconfStoreWithDaemonTest, ASettingWhoseValueGetsNoAnswerIsLeftAsItIs)
{

    const std::string fonts = "xsettings /Xft/Antialias";
    XfconfStore user(bus_.address());
    ASSERT_TRUE(user.write(fonts, "1"));

    {
        DesktopEnvironmentWin environment(std::make_unique<UnreadableStore>(bus_.address(), daemon_.get()));
        environment.setFontSmoothing(false);
        EXPECT_EQ(user.read(fonts), "1");
    }

    EXPECT_EQ(user.read(fonts), "1");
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
