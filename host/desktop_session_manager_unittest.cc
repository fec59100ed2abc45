#include "host/desktop_session_manager.h"

#include "base/desktop/frame.h"
#include "base/desktop/settings/desktop_settings_journal.h"
#include "base/desktop/settings/xfconf_daemon_test_util.h"
#include "base/desktop/settings/xfconf_store.h"
#include "base/desktop/x11/foreign_x_listener_test_util.h"
#include "base/desktop/x11/stalled_x_listener_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/message_loop/message_loop.h"
#include "base/win/private_bus_test_util.h"
#include "base/win/session_source.h"
#include "base/win/session_source_simulated.h"
#include "base/win/session_source_x_display.h"
#include "base/win/user_account.h"
#include "host/desktop_session_process.h"
#include "host/desktop_session_proxy.h"
#include "host/desktop_test_util.h"
#include "proto/desktop_session.pb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

namespace host {

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// Plays the user session: enables the desktop while it "has clients" and keeps what arrives.
class UserSessionDelegate : public DesktopSession::Delegate
{
public:
    void onDesktopSessionStarted() override
    {
        ++started;
        if (proxy)
            proxy->control(enabled ? DesktopSession::Control::ENABLE : DesktopSession::Control::DISABLE);
    }
    void onDesktopSessionStopped() override {}
    void onScreenCaptured(const base::Frame* frame, const base::MouseCursor*) override
    {
        if (!frame)
            return;
        ++frames;
        if (frame->capturerType() != base::ScreenCapturer::Type::FAKE)
            ++agent_frames;
        last_size = frame->size();
        last_type = frame->capturerType();
        if (on_frame)
            on_frame(*frame);
    }
    void onAudioCaptured(const proto::AudioPacket&) override {}
    void onCursorPositionChanged(const proto::CursorPosition&) override {}
    void onScreenListChanged(const proto::ScreenList&) override { ++screen_lists; }
    void onClipboardEvent(std::shared_ptr<const base::ByteArray>) override {}

    DesktopSessionProxy* proxy = nullptr;
    bool enabled = true;
    int started = 0;
    int frames = 0;
    int agent_frames = 0;
    int screen_lists = 0;
    base::Size last_size;
    base::ScreenCapturer::Type last_type = base::ScreenCapturer::Type::DEFAULT;
    std::function<void(const base::Frame&)> on_frame;
};

// Children of this process that run |program|.
std::vector<pid_t> agentsRunning(const std::filesystem::path& program)
{
    std::vector<pid_t> result;
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !isdigit(static_cast<unsigned char>(name[0])))
            continue;

        std::error_code error;
        const std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (error || exe != program)
            continue;

        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        pid_t parent = 0;
        stat >> pid >> comm >> state >> parent;
        if (parent == getpid())
            result.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return result;
}

// The user's Xfce session for the agent: Xfce's settings daemon on the session's bus, which the
// agent finds in the session's runtime folder as every agent does.
class XfceSession
{
public:
    // The user's own choices; animations are at their default.
    static const std::map<std::string, std::optional<std::string>>& usersValues()
    {
        static const std::map<std::string, std::optional<std::string>> values = {
            { "xfce4-desktop /backdrop/screen0/monitorVirtual-1/workspace0/image-style", "5" },
            { "xsettings /Xft/Antialias", "1" },
            { "xsettings /Gtk/EnableAnimations", std::nullopt },
            { "xfwm4 /general/use_compositing", "true" },
        };
        return values;
    }

    bool start(const std::string& display)
    {
        if (access(base::test::kXfconfd, X_OK) != 0 || !bus_.isRunning())
            return false;
        xfconfd_ = std::make_unique<base::test::XfconfDaemon>(bus_.address());
        if (!base::test::waitForName(bus_.address(), "org.xfce.Xfconf"))
            return false;

        // "unix:path=<socket>,guid=...": the session's bus socket is <runtime folder>/bus.
        const std::string& address = bus_.address();
        const size_t start = address.find("unix:path=");
        if (start == std::string::npos)
            return false;
        const size_t end = address.find(',', start);
        const std::string socket = address.substr(start + 10, end == std::string::npos
                                                                   ? std::string::npos
                                                                   : end - start - 10);
        std::error_code error;
        std::filesystem::create_symlink(socket, runtime_.path() / "bus", error);
        if (error)
            return false;

        store_ = std::make_unique<base::XfconfStore>(bus_.address());
        for (const auto& [key, value] : usersValues())
        {
            if (value && !store_->write(key, *value))
                return false;
        }

        // A session id that names no login session: the log-off the agent asks for goes nowhere.
        base::win::SessionRecord record;
        record.id = 0x80000001;
        record.state = base::win::ConnectState::ACTIVE;
        record.name = "console";
        record.uid = geteuid();
        base::win::UserAccount account;
        if (!base::win::UserAccount::fromUid(record.uid, &account))
            return false;
        record.user_name = account.name;
        record.gid = account.gid;
        record.display = display;
        record.runtime_dir = runtime_.path().string();
        record.desktop = "xfce";
        record.console = true;
        sessions_->setSessions({ record });
        base::win::SessionSource::setCurrent(sessions_);
        return true;
    }

    base::win::SessionId sessionId() const { return 0x80000001; }
    base::XfconfStore* store() { return store_.get(); }

    bool hasUsersValues()
    {
        for (const auto& [key, value] : usersValues())
        {
            if (store_->read(key) != value)
                return false;
        }
        return true;
    }

    // Every value switched off.
    bool isSwitchedOff()
    {
        for (const auto& [key, value] : usersValues())
        {
            const std::optional<std::string> now = store_->read(key);
            if (now != "0" && now != "false")
                return false;
        }
        return true;
    }

private:
    base::ScopedTempDir runtime_;
    base::PrivateMessageBus bus_;
    std::unique_ptr<base::test::XfconfDaemon> xfconfd_;
    std::unique_ptr<base::XfconfStore> store_;
    std::shared_ptr<base::win::SessionSourceSimulated> sessions_ =
        std::make_shared<base::win::SessionSourceSimulated>();
};

class DesktopSessionManagerTest : public testing::Test
{
protected:
    DesktopSessionManagerTest() = default;
    // |x_arguments| are added to the test X server's own.
    explicit DesktopSessionManagerTest(const std::vector<std::string>& x_arguments)
        : server_(kWidth, kHeight, x_arguments)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(server_.isRunning());
        base::win::SessionSource::setCurrent(std::make_shared<base::win::SessionSourceXDisplay>(
            server_.display(), "", geteuid()));
        agent_path_ = DesktopSessionProcess::filePath();
        ASSERT_TRUE(std::filesystem::exists(agent_path_));

        display_ = XOpenDisplay(server_.display().c_str());
        ASSERT_TRUE(display_);

        manager_ = std::make_unique<DesktopSessionManager>(loop_.taskRunner(), &delegate_);
        proxy_ = manager_->sessionProxy();
        delegate_.proxy = proxy_.get();
    }

    void TearDown() override
    {
        manager_.reset();
        proxy_.reset();
        // The agents end when their channel closes.
        EXPECT_TRUE(runLoopUntil(&loop_, [this]() { return agentsRunning(agent_path_).empty(); }));
        if (display_)
            XCloseDisplay(display_);
        DesktopSessionManager::setAttachTimeoutForTesting(std::chrono::milliseconds(60000));
        DesktopSessionProcess::setProgramForTesting({});
        base::win::SessionSource::setCurrent(nullptr);
    }

    bool attach(base::win::SessionId session_id = base::win::SessionSourceXDisplay::kSessionId)
    {
        agent_frames_before_attach_ = delegate_.agent_frames;
        const int started = delegate_.started;
        manager_->attachSession(FROM_HERE, session_id);
        const bool result = runLoopUntil(&loop_, [&]()
        {
            return manager_->state() == DesktopSessionManager::State::ATTACHED &&
                   delegate_.started > started;
        });
        if (!result)
        {
            ADD_FAILURE() << "state " << DesktopSessionManager::stateToString(manager_->state())
                          << " started " << delegate_.started;
        }
        return result;
    }

    // The agent's first frame may come before attach() sees the session started: it is counted
    // from the moment attach() began.
    bool waitForAgentFrame()
    {
        return runLoopUntil(&loop_, [&]()
        {
            return delegate_.agent_frames > agent_frames_before_attach_;
        });
    }

    base::Point pointer()
    {
        Window root, child;
        int root_x = 0, root_y = 0, x = 0, y = 0;
        unsigned int mask = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y,
                      &x, &y, &mask);
        return base::Point(root_x, root_y);
    }

    bool anyKeyDown()
    {
        char keys[32] = { 0 };
        XQueryKeymap(display_, keys);
        for (char byte : keys)
        {
            if (byte)
                return true;
        }
        return false;
    }

    TestXServer server_{ kWidth, kHeight };
    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    UserSessionDelegate delegate_;
    std::unique_ptr<DesktopSessionManager> manager_;
    base::local_shared_ptr<DesktopSessionProxy> proxy_;
    std::filesystem::path agent_path_;
    Display* display_ = nullptr;
    int agent_frames_before_attach_ = 0;
};

// The display's X server holds no abstract socket name ("-nolisten local"), so any account may
// take that name, which X clients try first.
class DesktopSessionManagerFreeNameTest : public DesktopSessionManagerTest
{
protected:
    DesktopSessionManagerFreeNameTest() : DesktopSessionManagerTest({ "-nolisten", "local" }) {}
};

proto::KeyEvent keyEvent(uint32_t keycode, bool pressed)
{
    proto::KeyEvent event;
    event.set_keycode(keycode);
    event.set_flags(pressed ? proto::KeyEvent::PRESSED : 0);
    return event;
}

} // namespace

TEST_F(DesktopSessionManagerTest, AgentServesScreenAndInput)
{
    ASSERT_TRUE(attach());
    ASSERT_TRUE(waitForAgentFrame());
    EXPECT_EQ(delegate_.last_size, base::Size(kWidth, kHeight));
    EXPECT_NE(delegate_.last_type, base::ScreenCapturer::Type::FAKE);
    EXPECT_TRUE(runLoopUntil(&loop_, [this]() { return delegate_.screen_lists > 0; }));

    // A rectangle drawn by another client arrives in a later frame's changed area and pixels.
    const base::Rect drawn = base::Rect::makeXYWH(100, 120, 64, 48);
    bool seen = false;
    delegate_.on_frame = [&](const base::Frame& frame)
    {
        if (seen)
            return;
        base::Region changed = frame.constUpdatedRegion();
        base::Region inside(drawn);
        inside.subtract(changed);
        if (!inside.isEmpty())
            return;
        for (int y = drawn.top(); y < drawn.bottom(); y += 7)
        {
            for (int x = drawn.left(); x < drawn.right(); x += 5)
            {
                uint32_t pixel;
                memcpy(&pixel, frame.frameDataAtPos(x, y), sizeof(pixel));
                if ((pixel & 0xFFFFFF) != 0xFF0000)
                    return;
            }
        }
        seen = true;
    };

    GC gc = XCreateGC(display_, DefaultRootWindow(display_), 0, nullptr);
    XSetForeground(display_, gc, 0xFF0000);
    XFillRectangle(display_, DefaultRootWindow(display_), gc, drawn.left(), drawn.top(),
                   static_cast<unsigned int>(drawn.width()), static_cast<unsigned int>(drawn.height()));
    XFreeGC(display_, gc);
    XSync(display_, False);
    EXPECT_TRUE(runLoopUntil(&loop_, [&]() { return seen; }));
    delegate_.on_frame = nullptr;

    // The pointer lands where the client points.
    proto::MouseEvent mouse;
    mouse.set_x(321);
    mouse.set_y(234);
    proxy_->injectMouseEvent(mouse);
    EXPECT_TRUE(runLoopUntil(&loop_, [&]() { return pointer() == base::Point(321, 234); }));

    // Keys reach a focused window of another client with their keysyms.
    Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 300, 200,
                                        0, 0, 0);
    XSelectInput(display_, window, KeyPressMask | StructureNotifyMask);
    XMapRaised(display_, window);
    XEvent event;
    do
    {
        XNextEvent(display_, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);

    const std::vector<proto::KeyEvent> keys = {
        keyEvent(0x070004, true), keyEvent(0x070004, false),             // a
        keyEvent(0x0700E1, true), keyEvent(0x070005, true),              // Shift+b
        keyEvent(0x070005, false), keyEvent(0x0700E1, false),
        keyEvent(0x07004F, true), keyEvent(0x07004F, false),             // Right arrow
    };
    for (const proto::KeyEvent& key : keys)
        proxy_->injectKeyEvent(key);

    std::vector<KeySym> typed;
    EXPECT_TRUE(runLoopUntil(&loop_, [&]()
    {
        while (XPending(display_))
        {
            XNextEvent(display_, &event);
            if (event.type != KeyPress)
                continue;
            char buffer[8];
            KeySym keysym = NoSymbol;
            XLookupString(&event.xkey, buffer, sizeof(buffer), &keysym, nullptr);
            if (keysym != XK_Shift_L)
                typed.push_back(keysym);
        }
        return typed.size() >= 3;
    }));
    EXPECT_EQ(typed, (std::vector<KeySym>{ XK_a, XK_B, XK_Right }));

    // A key held by the client is released when the desktop is disabled.
    proxy_->injectKeyEvent(keyEvent(0x0700E1, true));
    EXPECT_TRUE(runLoopUntil(&loop_, [&]() { return anyKeyDown(); }));
    proxy_->control(DesktopSession::Control::DISABLE);
    EXPECT_TRUE(runLoopUntil(&loop_, [&]() { return !anyKeyDown(); }));
}

// Another account listens on the display's abstract name from before the agent starts: none of
// the agent's X connections (its screen, its input, its clipboard) greets it, and each reaches the
// display's own server through its socket file.
TEST_F(DesktopSessionManagerFreeNameTest, AgentGreetsNoListenerOfAnotherAccount)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Processes of other accounts need root";
    constexpr uid_t kNobody = 65534;

    const std::string abstract_name =
        std::string(1, '\0') + "/tmp/.X11-unix/X" + server_.display().substr(1);
    std::unique_ptr<base::test::ForeignXListener> listener =
        base::test::ForeignXListener::start(kNobody, abstract_name);
    ASSERT_TRUE(listener);

    // What the listener heard is looked at whether or not the desktop came.
    const bool served = attach() && waitForAgentFrame();
    EXPECT_TRUE(served);
    if (served)
    {
        proto::MouseEvent mouse;
        mouse.set_x(123);
        mouse.set_y(45);
        proxy_->injectMouseEvent(mouse);
        EXPECT_TRUE(runLoopUntil(&loop_, [&]() { return pointer() == base::Point(123, 45); }));

        const Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
        proto::ClipboardEvent text;
        text.set_mime_type("text/plain; charset=UTF-8");
        text.set_data("from the client");
        proxy_->injectClipboardEvent(text);
        EXPECT_TRUE(runLoopUntil(&loop_, [&]()
        {
            return XGetSelectionOwner(display_, clipboard) != None;
        }));
    }

    EXPECT_EQ(listener->stopAndCountClients(), 0);
}

// A listener at the display's abstract name that never takes a connection (its backlog full)
// holds none of the agent's X connections for long: the desktop comes from the display's own
// server through its socket file.
TEST_F(DesktopSessionManagerFreeNameTest, AgentIsNotHeldByAListenerThatNeverAccepts)
{
    std::unique_ptr<base::test::StalledXListener> stalled = base::test::StalledXListener::start(
        std::string(1, '\0') + "/tmp/.X11-unix/X" + server_.display().substr(1));
    ASSERT_TRUE(stalled);

    const bool served = attach() && waitForAgentFrame();
    // Lets go an agent that still waits, so that the test ends.
    stalled->close();
    EXPECT_TRUE(served);
}

TEST_F(DesktopSessionManagerTest, LostAgentGivesTestPictureAndIsReplaced)
{
    ASSERT_TRUE(attach());
    ASSERT_TRUE(waitForAgentFrame());

    const std::vector<pid_t> agents = agentsRunning(agent_path_);
    ASSERT_EQ(agents.size(), 1u);
    kill(agents[0], SIGKILL);

    ASSERT_TRUE(runLoopUntil(&loop_, [&]()
    {
        return manager_->state() == DesktopSessionManager::State::DETACHED &&
               delegate_.last_type == base::ScreenCapturer::Type::FAKE;
    }));
    EXPECT_EQ(delegate_.last_size, base::Size(800, 600));
    EXPECT_TRUE(proxy_->isAttached());

    // A new agent replaces the picture.
    ASSERT_TRUE(attach());
    ASSERT_TRUE(runLoopUntil(&loop_, [&]()
    {
        return delegate_.last_type != base::ScreenCapturer::Type::FAKE && delegate_.frames > 0;
    }));
}

TEST_F(DesktopSessionManagerTest, RefusesACopyAndGivesUpAfterTheTimeout)
{
    // The same program at another path connects first and is turned away; the wait goes on.
    base::ScopedTempDir temp;
    const std::filesystem::path copy = temp.path() / agent_path_.filename();
    std::filesystem::copy_file(agent_path_, copy);
    DesktopSessionProcess::setProgramForTesting(copy);

    manager_->attachSession(FROM_HERE, base::win::SessionSourceXDisplay::kSessionId);
    EXPECT_EQ(manager_->state(), DesktopSessionManager::State::STARTING);
    // The copy ends once its connection is closed.
    ASSERT_TRUE(runLoopUntil(&loop_, [&]() { return !agentsRunning(copy).empty(); }));
    ASSERT_TRUE(runLoopUntil(&loop_, [&]() { return agentsRunning(copy).empty(); }));
    EXPECT_EQ(manager_->state(), DesktopSessionManager::State::STARTING);
    EXPECT_FALSE(proxy_->isAttached());

    DesktopSessionProcess::setProgramForTesting({});
    ASSERT_TRUE(attach());

    // Without a new agent after a loss, the manager gives up and leaves the proxy detached.
    DesktopSessionManager::setAttachTimeoutForTesting(std::chrono::milliseconds(300));
    manager_->dettachSession(FROM_HERE);
    EXPECT_EQ(manager_->state(), DesktopSessionManager::State::DETACHED);
    EXPECT_TRUE(proxy_->isAttached());
    ASSERT_TRUE(runLoopUntil(&loop_, [&]()
    {
        return manager_->state() == DesktopSessionManager::State::STOPPED;
    }));
    EXPECT_FALSE(proxy_->isAttached());
}

// What the desktop's own settings look like once the agent switched them off for a client.
class DesktopAgentSettingsTest : public DesktopSessionManagerTest
{
protected:
    void SetUp() override
    {
        DesktopSessionManagerTest::SetUp();
        // A login manager on the system bus would carry out the agent's log-off for real.
        if (access("/run/dbus/system_bus_socket", F_OK) == 0)
            GTEST_SKIP() << "a system bus is there: the agent's log-off could end a real session";
        if (!xfce_.start(server_.display()))
            GTEST_SKIP() << "xfconf or dbus-daemon is not installed (tools/install_deps.sh)";
    }

    void switchOff()
    {
        ASSERT_TRUE(attach(xfce_.sessionId()));
        ASSERT_TRUE(waitForAgentFrame());
        DesktopSession::Config config;
        config.disable_wallpaper = true;
        config.disable_effects = true;
        config.disable_font_smoothing = true;
        proxy_->configure(config);
        ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return xfce_.isSwitchedOff(); }));
    }

    XfceSession xfce_;
};

TEST_F(DesktopAgentSettingsTest, LogOffPutsTheSettingsBackFirst)
{
    switchOff();
    proxy_->control(DesktopSession::Control::LOGOFF);
    EXPECT_TRUE(runLoopUntil(&loop_, [this]() { return xfce_.hasUsersValues(); }));
}

TEST_F(DesktopAgentSettingsTest, SignalledAgentPutsTheSettingsBackBeforeItEnds)
{
    for (int signal_number : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE(signal_number);
        switchOff();
        const std::vector<pid_t> agents = agentsRunning(agent_path_);
        ASSERT_EQ(agents.size(), 1u);
        kill(agents[0], signal_number);
        EXPECT_TRUE(runLoopUntil(&loop_, [this]() { return agentsRunning(agent_path_).empty(); }));
        EXPECT_TRUE(xfce_.hasUsersValues());
        ASSERT_TRUE(runLoopUntil(&loop_, [this]()
        {
            return manager_->state() == DesktopSessionManager::State::DETACHED;
        }));
    }
}

TEST_F(DesktopAgentSettingsTest, NextAgentPutsBackWhatAKilledOneLeft)
{
    switchOff();
    const std::vector<pid_t> agents = agentsRunning(agent_path_);
    ASSERT_EQ(agents.size(), 1u);
    kill(agents[0], SIGKILL);
    ASSERT_TRUE(runLoopUntil(&loop_, [this]()
    {
        return manager_->state() == DesktopSessionManager::State::DETACHED;
    }));
    EXPECT_TRUE(xfce_.isSwitchedOff());

    // What the user sets meanwhile is theirs.
    const std::string animations = "xsettings /Gtk/EnableAnimations";
    ASSERT_TRUE(xfce_.store()->write(animations, "true"));

    // The next agent starts without a client's wishes and undoes what the killed one left.
    delegate_.enabled = false;
    ASSERT_TRUE(attach(xfce_.sessionId()));
    EXPECT_TRUE(runLoopUntil(&loop_, [this, &animations]()
    {
        for (const auto& [key, value] : XfceSession::usersValues())
        {
            const std::optional<std::string> expected =
                key == animations ? std::optional<std::string>("true") : value;
            if (xfce_.store()->read(key) != expected)
                return false;
        }
        return true;
    }));
}

TEST_F(DesktopAgentSettingsTest, LostXServerEndsTheAgentAfterTheSettingsAreBack)
{
    switchOff();
    // This process's own connection goes first: Xlib would end it on the lost server.
    XCloseDisplay(display_);
    display_ = nullptr;
    kill(server_.pid(), SIGKILL);

    EXPECT_TRUE(runLoopUntil(&loop_, [this]() { return xfce_.hasUsersValues(); }));
    EXPECT_TRUE(runLoopUntil(&loop_, [this]()
    {
        return manager_->state() != DesktopSessionManager::State::ATTACHED;
    }));

    // What needs X stays in the agent's journal (in its user's home) for that display; no store
    // value waits there. Taken and emptied here, it goes.
    base::win::UserAccount account;
    ASSERT_TRUE(base::win::UserAccount::fromUid(geteuid(), &account));
    base::DesktopSettingsJournal journal(server_.display(), std::filesystem::path(account.home) /
                                                                ".local" / "state" / "orvel");
    ASSERT_TRUE(journal.open());
    EXPECT_TRUE(journal.left().store_changes.empty());
    EXPECT_TRUE(journal.save(base::DesktopSettingsJournal::Content()));
}

TEST(DesktopAgentEntryTest, WithoutChannelItEndsAfterItsHeader)
{
    const std::filesystem::path agent = DesktopSessionProcess::filePath();
    const std::filesystem::path logs = agent.parent_path() / "logs";

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        execl(agent.c_str(), agent.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Its own log file names the missing switch.
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(logs))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ravlin_desktop_agent", 0) != 0)
            continue;
        std::ifstream file(entry.path());
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Lines carry the thread id, which is the process id on the main thread.
        const std::string line = " " + std::to_string(pid) + " E ";
        const size_t at = text.find(line);
        if (at != std::string::npos &&
            text.find("Parameter channel_id is not specified", at) != std::string::npos)
        {
            found = true;
            break;
        }
    }
    EXPECT_TRUE(found);
}

// An X server of another account at the display's place, as a local user could start one while
// the display is down: the agent finds out before anything opens the display, so the X library
// never greets it (with the user's cookie), neither for the log header nor for the journal's
// restore, and the agent serves no desktop.
TEST(DesktopAgentEntryTest, ForeignXServerIsNeverOpened)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Processes of other accounts need root";

    constexpr uid_t kNobody = 65534;
    // Another ordinary account of every Debian system.
    constexpr uid_t kDaemon = 1;

    int number = 5400;
    while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
           std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
    {
        ++number;
    }
    const std::string place = "/tmp/.X11-unix/X" + std::to_string(number);
    std::shared_ptr<void> remove(nullptr, [&](void*) { std::filesystem::remove(place); });

    // The other account's server.
    std::unique_ptr<base::test::ForeignXListener> server =
        base::test::ForeignXListener::start(kDaemon, place);
    ASSERT_TRUE(server);

    // The agent as the session's user, with a channel that leads nowhere.
    const std::filesystem::path agent = DesktopSessionProcess::filePath();
    const std::string display = "DISPLAY=:" + std::to_string(number);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(126);
        char* const argv[] = { const_cast<char*>(agent.c_str()),
                               const_cast<char*>("--channel_id=nowhere"), nullptr };
        char* const envp[] = { const_cast<char*>(display.c_str()),
                               const_cast<char*>("HOME=/nonexistent"), nullptr };
        execve(agent.c_str(), argv, envp);
        _exit(127);
    }

    // Ends by itself; a guard ends it should it not.
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 600 && (ended = waitpid(pid, &status, WNOHANG)) == 0; ++i)
    {
        pollfd none = { -1, 0, 0 };
        poll(&none, 1, 100);
    }
    if (ended == 0)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_EQ(ended, pid);

    // What the server heard from the agent is all here now.
    EXPECT_EQ(server->stopAndCountClients(), 0);
}

} // namespace host
