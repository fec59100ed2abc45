#include "host/input_injector_win.h"

#include "host/desktop_test_util.h"
#include "host/win/sas_injector.h"
#include "proto/desktop_session.pb.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <thread>
#include <vector>

namespace host {

namespace {

constexpr uint32_t kA = 0x070004;
constexpr uint32_t kB = 0x070005;
constexpr uint32_t kLeftShift = 0x0700E1;
constexpr uint32_t kLeftControl = 0x0700E0;
constexpr uint32_t kRightControl = 0x0700E4;
constexpr uint32_t kLeftAlt = 0x0700E2;
constexpr uint32_t kDelete = 0x07004C;

proto::KeyEvent keyEvent(uint32_t keycode, bool pressed, uint32_t locks = 0)
{
    proto::KeyEvent event;
    event.set_keycode(keycode);
    event.set_flags(locks | (pressed ? proto::KeyEvent::PRESSED : 0));
    return event;
}

proto::MouseEvent mouseEvent(int32_t x, int32_t y, uint32_t mask = 0)
{
    proto::MouseEvent event;
    event.set_x(x);
    event.set_y(y);
    event.set_mask(mask);
    return event;
}

// A focused window of the test's own connection that records what reaches it.
class InputInjectorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.isRunning());
        display_ = XOpenDisplay(server_.display().c_str());
        ASSERT_TRUE(display_);

        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 640, 480, 0,
                                      0, 0);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | ButtonPressMask |
                     ButtonReleaseMask | ExposureMask | StructureNotifyMask);
        XMapRaised(display_, window_);
        XEvent event;
        do
        {
            XNextEvent(display_, &event);
        } while (event.type != MapNotify);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

    void TearDown() override
    {
        if (display_)
            XCloseDisplay(display_);
    }

    // The next event of |type|; NoSymbol-like empty event after a hang guard.
    bool nextEvent(int type, XEvent* result)
    {
        XSync(display_, False);
        for (int i = 0; i < 2000; ++i)
        {
            while (XPending(display_))
            {
                XNextEvent(display_, result);
                if (result->type == type)
                    return true;
            }
            pollfd fd{ ConnectionNumber(display_), POLLIN, 0 };
            poll(&fd, 1, 5);
        }
        return false;
    }

    KeySym nextKeysym()
    {
        XEvent event;
        if (!nextEvent(KeyPress, &event))
            return NoSymbol;
        char buffer[16];
        KeySym keysym = NoSymbol;
        XLookupString(&event.xkey, buffer, sizeof(buffer), &keysym, nullptr);
        return keysym;
    }

    // The injector has a connection of its own: what it sent may reach the server after this
    // connection's sync, so the queue is read until it has stayed quiet for a moment.
    std::vector<KeySym> drainKeysyms()
    {
        XSync(display_, False);
        std::vector<KeySym> result;
        for (;;)
        {
            if (!XPending(display_))
            {
                pollfd fd{ ConnectionNumber(display_), POLLIN, 0 };
                if (poll(&fd, 1, 150) <= 0 && !XPending(display_))
                    break;
                if (!XPending(display_))
                    continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MappingNotify)
                XRefreshKeyboardMapping(&event.xmapping);
            if (event.type != KeyPress)
                continue;
            char buffer[16];
            KeySym keysym = NoSymbol;
            XLookupString(&event.xkey, buffer, sizeof(buffer), &keysym, nullptr);
            result.push_back(keysym);
        }
        return result;
    }

    unsigned int lockedMods()
    {
        XkbStateRec state{};
        XkbGetState(display_, XkbUseCoreKbd, &state);
        return state.locked_mods;
    }

    bool keyDown(unsigned int keycode)
    {
        char keys[32] = { 0 };
        XQueryKeymap(display_, keys);
        return keys[keycode / 8] & (1 << (keycode % 8));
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

    base::Point pointer(unsigned int* mask = nullptr)
    {
        Window root, child;
        int root_x = 0, root_y = 0, x = 0, y = 0;
        unsigned int state = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y,
                      &x, &y, &state);
        if (mask)
            *mask = state;
        return base::Point(root_x, root_y);
    }

    // The id of the X server's own (not XTEST) slave device of |use|, 0 when it has none.
    int localDevice(int use)
    {
        int id = 0;
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
        for (int i = 0; i < count; ++i)
        {
            if (!strstr(devices[i].name, "XTEST") && devices[i].use == use)
                id = devices[i].deviceid;
        }
        XIFreeDeviceInfo(devices);
        return id;
    }

    // Whether the local mouse |device_id| moves the pointer: it is sent to |target| and must
    // land there.
    bool localMouseMoves(int device_id, base::Point target)
    {
        XDevice* device = XOpenDevice(display_, static_cast<XID>(device_id));
        if (!device)
            return false;
        int axes[2] = { target.x(), target.y() };
        // A switched-off device answers with an error, which only means it did not move.
        XErrorHandler old_handler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XTestFakeDeviceMotionEvent(display_, device, False, 0, axes, 2, CurrentTime);
        XCloseDevice(display_, device);
        XSync(display_, False);
        XSetErrorHandler(old_handler);
        return pointer() == target;
    }

    TestXServer server_{ 1024, 768 };
    Display* display_ = nullptr;
    Window window_ = 0;
};

} // namespace

TEST_F(InputInjectorTest, KeysArriveWithTheirKeysyms)
{
    constexpr uint32_t kNumLock = proto::KeyEvent::NUMLOCK;
    struct Case { std::vector<proto::KeyEvent> events; KeySym expected; };
    const Case cases[] = {
        { { keyEvent(kA, true), keyEvent(kA, false) }, XK_a },
        { { keyEvent(kLeftShift, true), keyEvent(kA, true), keyEvent(kA, false),
            keyEvent(kLeftShift, false) }, XK_A },
        { { keyEvent(0x070059, true, kNumLock), keyEvent(0x070059, false, kNumLock) }, XK_KP_1 },
        { { keyEvent(0x070059, true), keyEvent(0x070059, false) }, XK_KP_End },
        { { keyEvent(0x07004F, true), keyEvent(0x07004F, false) }, XK_Right },
        { { keyEvent(kDelete, true), keyEvent(kDelete, false) }, XK_Delete },
        { { keyEvent(0x070032, true), keyEvent(0x070032, false) }, XK_backslash },
        { { keyEvent(0x070045, true), keyEvent(0x070045, false) }, XK_F12 },
    };

    InputInjectorWin injector;
    ASSERT_TRUE(injector.isValid());

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.expected);
        drainKeysyms();
        for (const proto::KeyEvent& event : test.events)
            injector.injectKeyEvent(event);

        std::vector<KeySym> keysyms = drainKeysyms();
        // Lock keys brought into step come first; the case's key is the last press.
        ASSERT_FALSE(keysyms.empty());
        EXPECT_EQ(keysyms.back(), test.expected);
    }
}

TEST_F(InputInjectorTest, LockKeysFollowTheRemoteKeyboard)
{
    InputInjectorWin injector;
    const unsigned int num_lock = XkbKeysymToModifiers(display_, XK_Num_Lock);
    ASSERT_NE(num_lock, 0u);

    injector.injectKeyEvent(keyEvent(kA, true, proto::KeyEvent::CAPSLOCK | proto::KeyEvent::NUMLOCK));
    EXPECT_TRUE(lockedMods() & LockMask);
    EXPECT_TRUE(lockedMods() & num_lock);

    // A release is synchronised too.
    injector.injectKeyEvent(keyEvent(kA, false, proto::KeyEvent::NUMLOCK));
    EXPECT_FALSE(lockedMods() & LockMask);
    EXPECT_TRUE(lockedMods() & num_lock);

    // A key without a table entry leaves the locks alone.
    injector.injectKeyEvent(keyEvent(0x070074, true));
    EXPECT_TRUE(lockedMods() & num_lock);
}

TEST_F(InputInjectorTest, ReleaseWithoutPressInjectsNothing)
{
    InputInjectorWin injector;
    drainKeysyms();
    injector.injectKeyEvent(keyEvent(kB, false));
    XSync(display_, False);
    XEvent event;
    EXPECT_FALSE(XCheckTypedEvent(display_, KeyRelease, &event));
    EXPECT_FALSE(anyKeyDown());
}

TEST_F(InputInjectorTest, HeldKeysAreReleasedWhenTheInjectorGoes)
{
    {
        InputInjectorWin injector;
        injector.injectKeyEvent(keyEvent(kLeftShift, true));
        injector.injectKeyEvent(keyEvent(kA, true));
        injector.injectKeyEvent(keyEvent(0x070074, true)); // No key; kept in the set only.
        XSync(display_, False);
        EXPECT_TRUE(anyKeyDown());
    }
    EXPECT_FALSE(anyKeyDown());

    // Released in ascending usage order: A before Left Shift, so A comes up unshifted.
    XSync(display_, False);
    std::vector<unsigned int> released;
    while (XPending(display_))
    {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyRelease)
            released.push_back(event.xkey.keycode);
    }
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[0], 30u + 8);
    EXPECT_EQ(released[1], 42u + 8);
}

TEST_F(InputInjectorTest, TextIsTyped)
{
    InputInjectorWin injector;
    drainKeysyms();

    proto::TextEvent event;
    event.set_text("aB\n\xC3\xBC\xE2\x82\xAC"); // a, B, line feed, u-umlaut, euro.
    injector.injectTextEvent(event);

    const std::vector<KeySym> keysyms = drainKeysyms();
    // Characters outside Latin-1 travel as Unicode keysyms.
    const std::vector<KeySym> expected = { XK_a, XK_B, XK_Return, XK_udiaeresis, 0x010020AC };
    EXPECT_EQ(keysyms, expected);
}

TEST_F(InputInjectorTest, CtrlAltDelete)
{
    int sas_count = 0;
    SasInjector::setSendSasForTesting([&sas_count]() { ++sas_count; });

    {
        InputInjectorWin injector;
        injector.injectKeyEvent(keyEvent(kRightControl, true));
        injector.injectKeyEvent(keyEvent(kLeftAlt, true));
        drainKeysyms();

        injector.injectKeyEvent(keyEvent(kDelete, true));
        EXPECT_EQ(sas_count, 1);
        EXPECT_TRUE(drainKeysyms().empty());

        // The held-back Delete's release finds no pressed key on the server; nothing sticks.
        injector.injectKeyEvent(keyEvent(kDelete, false));
        XSync(display_, False);
        EXPECT_FALSE(keyDown(111 + 8));

        // Delete with Control alone is an ordinary key.
        injector.injectKeyEvent(keyEvent(kLeftAlt, false));
        injector.injectKeyEvent(keyEvent(kDelete, true));
        EXPECT_EQ(sas_count, 1);
        EXPECT_EQ(nextKeysym(), XK_Delete);
        injector.injectKeyEvent(keyEvent(kDelete, false));
        injector.injectKeyEvent(keyEvent(kRightControl, false));
    }

    SasInjector::setSendSasForTesting(nullptr);

    // The real sequence: Delete arrives with Control and Alt down, and a Control that the remote
    // user holds stays held afterwards.
    InputInjectorWin injector;
    injector.injectKeyEvent(keyEvent(kLeftControl, true));
    injector.injectKeyEvent(keyEvent(kLeftAlt, true));
    injector.injectKeyEvent(keyEvent(kDelete, true));

    // The injector has its own connection: the modifier presses may still be on their way.
    XEvent event;
    do
        ASSERT_TRUE(nextEvent(KeyPress, &event));
    while (event.xkey.keycode == 29u + 8 || event.xkey.keycode == 56u + 8);
    EXPECT_EQ(event.xkey.keycode, 111u + 8);
    EXPECT_TRUE(event.xkey.state & ControlMask);
    EXPECT_TRUE(event.xkey.state & Mod1Mask);
    XSync(display_, False);
    EXPECT_TRUE(keyDown(29 + 8));
    EXPECT_TRUE(keyDown(56 + 8));
    EXPECT_FALSE(keyDown(111 + 8));
}


TEST_F(InputInjectorTest, PointerLandsWhereAsked)
{
    struct Case { base::Point offset; base::Size size; int32_t x; int32_t y; base::Point expected; };
    const Case cases[] = {
        { base::Point(0, 0), base::Size(), 100, 200, base::Point(100, 200) },
        { base::Point(300, 100), base::Size(500, 400), 10, 20, base::Point(310, 120) },
        // Clamped to the captured screen first, then to the root window; no overflow.
        { base::Point(300, 100), base::Size(500, 400), INT32_MAX, INT32_MAX, base::Point(799, 499) },
        { base::Point(INT32_MAX, INT32_MAX), base::Size(), INT32_MAX, INT32_MAX,
          base::Point(1023, 767) },
        { base::Point(0, 0), base::Size(), INT32_MIN, -5, base::Point(0, 0) },
    };

    InputInjectorWin injector;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.x << "," << test.y);
        injector.setScreenOffset(test.offset);
        injector.setScreenSize(test.size);
        injector.injectMouseEvent(mouseEvent(test.x, test.y));
        XSync(display_, False);
        EXPECT_EQ(pointer(), test.expected);
    }
}

// The local mouse and keyboard of the test server ("Xvfb mouse", "Xvfb keyboard") stand for the
// user's own devices: events are sent through them as if from the hardware.
TEST_F(InputInjectorTest, BlockEndsWithTheInjectorHoweverItEnds)
{
    const int mouse = localDevice(XISlavePointer);
    const int keyboard = localDevice(XISlaveKeyboard);
    if (!mouse || !keyboard)
        GTEST_SKIP() << "the X server has no local mouse and keyboard";

    const Atom enabled_atom = XInternAtom(display_, "Device Enabled", False);
    auto deviceEnabled = [&](int device_id) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool enabled = false;
        if (XIGetProperty(display_, device_id, enabled_atom, 0, 1, False, XA_INTEGER, &type,
                          &format, &items, &after, &data) == Success && data && items == 1)
        {
            enabled = data[0] != 0;
        }
        XFree(data);
        return enabled;
    };

    // The user switched the keyboard off before anyone blocked anything.
    unsigned char off = 0;
    XIChangeProperty(display_, keyboard, enabled_atom, XA_INTEGER, 8, XIPropModeReplace, &off, 1);
    XSync(display_, False);
    ASSERT_FALSE(deviceEnabled(keyboard));
    ASSERT_TRUE(localMouseMoves(mouse, base::Point(10, 10)));

    enum class End { UNBLOCK, DESTROY, KILL };
    for (End end : { End::UNBLOCK, End::DESTROY, End::KILL })
    {
        SCOPED_TRACE(static_cast<int>(end));

        // The agent blocks local input and moves the pointer itself, then waits for its end. Each
        // side keeps only its own end of the pair: an agent that dies ends the parent's reads.
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        const pid_t agent = fork();
        if (agent == 0)
        {
            close(ends[0]);
            auto injector = std::make_unique<InputInjectorWin>();
            injector->setBlockInput(true);
            injector->injectMouseEvent(mouseEvent(300, 200));
            char byte = 1;
            if (write(ends[1], &byte, 1) != 1 || read(ends[1], &byte, 1) != 1)
                _exit(1);
            if (end == End::UNBLOCK)
                injector->setBlockInput(false);
            else
                injector.reset();
            if (write(ends[1], &byte, 1) != 1)
                _exit(1);
            pause();
            _exit(0);
        }
        close(ends[1]);
        const int to_agent = ends[0];
        struct AgentEnd
        {
            ~AgentEnd()
            {
                if (pid > 0)
                {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
                close(fd);
            }
            pid_t pid;
            int fd;
        } agent_end{ agent, to_agent };
        ASSERT_GE(agent, 0);

        char byte = 0;
        ASSERT_EQ(read(to_agent, &byte, 1), 1);
        // Injected input still arrives; the local mouse moves nothing.
        EXPECT_EQ(pointer(), base::Point(300, 200));
        EXPECT_FALSE(localMouseMoves(mouse, base::Point(20, 20)));
        EXPECT_EQ(pointer(), base::Point(300, 200));

        if (end == End::KILL)
        {
            kill(agent, SIGKILL);
        }
        else
        {
            ASSERT_EQ(send(to_agent, &byte, 1, MSG_NOSIGNAL), 1);
            ASSERT_EQ(read(to_agent, &byte, 1), 1);
        }

        // The server gives the devices back as soon as it has seen the connection close.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int round = 0;
        while (!localMouseMoves(mouse, base::Point(40 + round % 2, 40)) &&
               std::chrono::steady_clock::now() < deadline)
        {
            ++round;
            pollfd none{ -1, 0, 0 };
            poll(&none, 0, 10);
        }
        EXPECT_TRUE(localMouseMoves(mouse, base::Point(50, 50)));
        EXPECT_FALSE(deviceEnabled(keyboard));
        EXPECT_TRUE(deviceEnabled(mouse));
    }
}

// A mouse switched on while the block holds (as one plugged in then appears to the X server) is
// blocked as it appears; the one switched on is the test server's local mouse.
TEST_F(InputInjectorTest, BlockTakesDevicesThatAppearWhileItHolds)
{
    const int mouse = localDevice(XISlavePointer);
    if (!mouse)
        GTEST_SKIP() << "the X server has no local mouse";

    const Atom enabled_atom = XInternAtom(display_, "Device Enabled", False);
    auto setEnabled = [&](bool enabled) {
        unsigned char value = enabled ? 1 : 0;
        XIChangeProperty(display_, mouse, enabled_atom, XA_INTEGER, 8, XIPropModeReplace, &value,
                         1);
        XSync(display_, False);
    };
    // Moves the local mouse until |moves| is what it does, within the hang guard.
    auto waitUntilLocalMouse = [&](bool moves) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round)
        {
            if (localMouseMoves(mouse, base::Point(40 + round % 2, 40)) == moves)
                return true;
            pollfd none{ -1, 0, 0 };
            poll(&none, 0, 10);
        }
        return false;
    };

    setEnabled(false);
    InputInjectorWin injector;
    ASSERT_TRUE(injector.isValid());
    injector.setBlockInput(true);

    setEnabled(true);
    EXPECT_TRUE(waitUntilLocalMouse(false));
    // The block stays in place for the mouse, and injected input still arrives.
    EXPECT_FALSE(localMouseMoves(mouse, base::Point(20, 20)));
    injector.injectMouseEvent(mouseEvent(300, 200));
    XSync(display_, False);
    EXPECT_EQ(pointer(), base::Point(300, 200));

    // Switched off and on again within the block, it is taken again.
    setEnabled(false);
    setEnabled(true);
    EXPECT_TRUE(waitUntilLocalMouse(false));

    injector.setBlockInput(false);
    EXPECT_TRUE(waitUntilLocalMouse(true));
}

TEST_F(InputInjectorTest, ButtonsAndWheel)
{
    InputInjectorWin injector;

    injector.injectMouseEvent(mouseEvent(50, 60, proto::MouseEvent::LEFT_BUTTON));
    XEvent event;
    ASSERT_TRUE(nextEvent(ButtonPress, &event));
    EXPECT_EQ(event.xbutton.button, 1u);
    EXPECT_EQ(event.xbutton.x, 50);

    // The same mask again: no second press.
    injector.injectMouseEvent(mouseEvent(51, 60, proto::MouseEvent::LEFT_BUTTON));
    injector.injectMouseEvent(mouseEvent(51, 60, proto::MouseEvent::RIGHT_BUTTON));
    ASSERT_TRUE(nextEvent(ButtonRelease, &event));
    EXPECT_EQ(event.xbutton.button, 1u);
    ASSERT_TRUE(nextEvent(ButtonPress, &event));
    EXPECT_EQ(event.xbutton.button, 3u);

    // Both wheel bits: one notch up.
    injector.injectMouseEvent(mouseEvent(51, 60, proto::MouseEvent::WHEEL_UP |
                                                 proto::MouseEvent::WHEEL_DOWN));
    ASSERT_TRUE(nextEvent(ButtonPress, &event));
    EXPECT_EQ(event.xbutton.button, 4u);
    XSync(display_, False);
    while (XPending(display_))
    {
        XNextEvent(display_, &event);
        EXPECT_NE(event.type == ButtonPress ? event.xbutton.button : 0u, 5u);
    }

    // A left-handed pointer map: the remote left button is the logical left button.
    unsigned char map[32] = { 0 };
    const int buttons = XGetPointerMapping(display_, map, sizeof(map));
    ASSERT_GE(buttons, 3);
    std::swap(map[0], map[2]);
    ASSERT_EQ(XSetPointerMapping(display_, map, buttons), MappingSuccess);
    XSync(display_, False);
    injector.injectMouseEvent(mouseEvent(51, 60, proto::MouseEvent::LEFT_BUTTON));
    ASSERT_TRUE(nextEvent(ButtonPress, &event));
    EXPECT_EQ(event.xbutton.button, 1u);
}

} // namespace host
