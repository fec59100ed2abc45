#include "base/desktop/screen_capturer_wrapper.h"

#include "base/desktop/frame_simple.h"
#include "base/desktop/mouse_cursor.h"
#include "base/desktop/x11/x_painter_test_util.h"
#include "base/desktop/x11/xvfb_test_util.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros that its headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

namespace base {

namespace {

// What the capturer doubles do, shared by every double the factory makes.
struct Script
{
    std::deque<ScreenCapturer::Error> results; // SUCCEEDED once empty.
    ScreenCapturer::ScreenList screens;
    Point position;
    int cursor_calls = 0;
    int position_calls = 0;
    int created = 0;
    ScreenCapturer::ScreenId last_selected = ScreenCapturer::kInvalidScreenId;
};

// A capturer double that fails as the script says (a capturer that cannot serve the session).
class ScriptedCapturer final : public ScreenCapturer
{
public:
    explicit ScriptedCapturer(Script* script)
        : ScreenCapturer(Type::WIN_DXGI),
          script_(script),
          frame_(FrameSimple::create(Size(16, 16), PixelFormat::ARGB())),
          cursor_(ByteArray(4 * 4 * 4, 0xFF), Size(4, 4), Point(1, 1))
    {
        frame_->setCapturerType(Type::WIN_DXGI);
    }

    int screenCount() final { return static_cast<int>(script_->screens.screens.size()); }
    bool screenList(ScreenList* screens) final
    {
        screens->screens = script_->screens.screens;
        return true;
    }
    bool selectScreen(ScreenId screen_id) final
    {
        current_ = screen_id;
        script_->last_selected = screen_id;
        return true;
    }
    ScreenId currentScreen() const final { return current_; }

    const Frame* captureFrame(Error* error) final
    {
        *error = Error::SUCCEEDED;
        if (!script_->results.empty())
        {
            *error = script_->results.front();
            script_->results.pop_front();
        }
        return *error == Error::SUCCEEDED ? frame_.get() : nullptr;
    }

    const MouseCursor* captureCursor() final
    {
        ++script_->cursor_calls;
        return &cursor_;
    }

    Point cursorPosition() final
    {
        ++script_->position_calls;
        return script_->position;
    }

    void reset() final {}

private:
    Script* script_;
    ScreenId current_ = kFullDesktopScreenId;
    std::unique_ptr<Frame> frame_;
    MouseCursor cursor_;
};

class ScriptedFactory final : public ScreenCapturerWrapper::CapturerFactory
{
public:
    explicit ScriptedFactory(Script* script) : script_(script) {}

    bool isDuplicationSupported() final { return true; }
    std::unique_ptr<ScreenCapturer> createDxgi() final
    {
        ++script_->created;
        return std::make_unique<ScriptedCapturer>(script_);
    }
    std::unique_ptr<ScreenCapturer> createMirror() final { return nullptr; }
    std::unique_ptr<ScreenCapturer> createGdi() final
    {
        return ScreenCapturerWrapper::createDefaultCapturerFactory()->createGdi();
    }

private:
    Script* script_;
};

class RecordingDelegate final : public ScreenCapturerWrapper::Delegate
{
public:
    void onScreenListChanged(const ScreenCapturer::ScreenList& list,
                             ScreenCapturer::ScreenId current) final
    {
        events.push_back("list " + std::to_string(current));
        last_list = list;
    }

    void onScreenCaptured(const Frame* frame, const MouseCursor* mouse_cursor) final
    {
        events.push_back(std::string(frame ? "frame" : "no frame") +
                         (mouse_cursor ? " cursor" : ""));
        last_frame_type = frame ? frame->capturerType() : ScreenCapturer::Type::DEFAULT;
    }

    void onCursorPositionChanged(const Point& position) final
    {
        events.push_back("position " + std::to_string(position.x()) + "," +
                         std::to_string(position.y()));
    }

    std::vector<std::string> takeEvents() { return std::exchange(events, {}); }

    std::vector<std::string> events;
    ScreenCapturer::ScreenList last_list;
    ScreenCapturer::Type last_frame_type = ScreenCapturer::Type::DEFAULT;
};

using Events = std::vector<std::string>;

class ScreenCapturerWrapperTest : public testing::Test
{
protected:
    void SetUp() override
    {
        xvfb_ = test::XvfbServer::start(Size(1280, 800));
        ASSERT_TRUE(xvfb_);

        ScreenCapturer::Screen screen;
        screen.id = 0;
        screen.title = "screen";
        screen.resolution = Size(1280, 800);
        screen.is_primary = true;
        script_.screens.screens.push_back(screen);
        screen.id = 1;
        screen.position = Point(1280, 0);
        screen.is_primary = false;
        script_.screens.screens.push_back(screen);
    }

    std::unique_ptr<ScreenCapturerWrapper> createWrapper()
    {
        return std::make_unique<ScreenCapturerWrapper>(
            ScreenCapturer::Type::DEFAULT, &delegate_, std::make_unique<ScriptedFactory>(&script_));
    }

    std::unique_ptr<test::XvfbServer> xvfb_;
    Script script_;
    RecordingDelegate delegate_;
};

Size monitorSize()
{
    test::Painter client;
    int count = 0;
    XRRMonitorInfo* monitors =
        XRRGetMonitors(client.display(), DefaultRootWindow(client.display()), True, &count);
    const Size result = count ? Size(monitors[0].width, monitors[0].height) : Size();
    XRRFreeMonitors(monitors);
    return result;
}

} // namespace

TEST_F(ScreenCapturerWrapperTest, FirstCaptureReportsScreensThenSamplesTheCursorEverySecondTime)
{
    std::unique_ptr<ScreenCapturerWrapper> wrapper = createWrapper();
    wrapper->enableCursorPosition(true);
    ASSERT_EQ(script_.created, 1);

    wrapper->captureFrame();
    // The primary screen is selected and the list reported before the first frame.
    EXPECT_EQ(delegate_.takeEvents(), (Events{ "list 0", "frame" }));
    EXPECT_EQ(script_.last_selected, 0);
    EXPECT_EQ(delegate_.last_list.screens.size(), 2u);
    const std::vector<Size>& sizes = delegate_.last_list.resolutions;
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), Size(1024, 768)), sizes.end());

    // Moves of one pixel are not reported, two pixels are; a failed capture reads no position.
    struct Step
    {
        Point position;
        ScreenCapturer::Error result;
        Events events;
    };
    const Step steps[] = {
        { Point(0, 0), ScreenCapturer::Error::SUCCEEDED, { "frame cursor" } },
        { Point(0, 0), ScreenCapturer::Error::SUCCEEDED, { "frame" } },
        { Point(1, 1), ScreenCapturer::Error::SUCCEEDED, { "frame cursor" } },
        { Point(1, 1), ScreenCapturer::Error::SUCCEEDED, { "frame" } },
        { Point(3, 1), ScreenCapturer::Error::SUCCEEDED, { "position 3,1", "frame cursor" } },
        { Point(3, 1), ScreenCapturer::Error::SUCCEEDED, { "frame" } },
        { Point(50, 50), ScreenCapturer::Error::TEMPORARY, { "no frame cursor" } },
        { Point(50, 50), ScreenCapturer::Error::SUCCEEDED, { "frame" } },
        { Point(50, 50), ScreenCapturer::Error::SUCCEEDED, { "position 50,50", "frame cursor" } },
    };
    int position_calls = script_.position_calls;
    for (const Step& step : steps)
    {
        script_.position = step.position;
        script_.results.push_back(step.result);
        wrapper->captureFrame();
        EXPECT_EQ(delegate_.takeEvents(), step.events);
    }
    // Four successful even captures asked for the position, the failed one did not.
    EXPECT_EQ(script_.position_calls - position_calls, 4);
    EXPECT_EQ(script_.cursor_calls, 5);
}

TEST_F(ScreenCapturerWrapperTest, FallsBackToFullFrameCapturerAfterFivePermanentErrors)
{
    using E = ScreenCapturer::Error;
    script_.results = { E::PERMANENT, E::PERMANENT, E::SUCCEEDED, E::PERMANENT, E::PERMANENT,
                        E::PERMANENT, E::PERMANENT, E::PERMANENT };

    std::unique_ptr<ScreenCapturerWrapper> wrapper = createWrapper();
    for (int i = 0; i < 7; ++i)
    {
        wrapper->captureFrame();
        // After each permanent error a fresh preferred capturer is tried first, with the
        // selected screen restored.
        EXPECT_EQ(wrapper->screenCapturer()->type(), ScreenCapturer::Type::WIN_DXGI) << i;
        EXPECT_EQ(wrapper->screenCapturer()->currentScreen(), 0) << i;
    }
    // The success at the third capture reset the count: the fifth error in a row is the eighth.
    EXPECT_EQ(script_.created, 7);

    wrapper->captureFrame();
    EXPECT_EQ(wrapper->screenCapturer()->type(), ScreenCapturer::Type::WIN_GDI);
    EXPECT_EQ(script_.created, 7);
    delegate_.takeEvents();

    // The full-frame capturer serves the real screen (the scripted screen 1 does not exist
    // there, so it captures the whole desktop).
    wrapper->captureFrame();
    EXPECT_EQ(delegate_.last_frame_type, ScreenCapturer::Type::WIN_GDI);
}

// A capturer that only ever fails for the moment is replaced like one that fails for good: every
// run of five temporary errors counts as one permanent error; a frame ends the run.
TEST_F(ScreenCapturerWrapperTest, RunsOfTemporaryErrorsFallBackLikePermanentOnes)
{
    using E = ScreenCapturer::Error;
    script_.results = { E::TEMPORARY, E::TEMPORARY, E::TEMPORARY, E::TEMPORARY, E::SUCCEEDED };
    script_.results.insert(script_.results.end(), 25, E::TEMPORARY);

    std::unique_ptr<ScreenCapturerWrapper> wrapper = createWrapper();
    for (int i = 0; i < 5; ++i)
        wrapper->captureFrame();
    EXPECT_EQ(script_.created, 1);

    for (int i = 1; i < 25; ++i)
    {
        wrapper->captureFrame();
        EXPECT_EQ(wrapper->screenCapturer()->type(), ScreenCapturer::Type::WIN_DXGI) << i;
        EXPECT_EQ(script_.created, 1 + i / 5) << i;
    }

    wrapper->captureFrame();
    EXPECT_EQ(wrapper->screenCapturer()->type(), ScreenCapturer::Type::WIN_GDI);
    EXPECT_EQ(script_.created, 5);
}

// The selected monitor goes away while the number of monitors stays: the wrapper selects the
// primary screen again and reports it, and capture goes on.
TEST_F(ScreenCapturerWrapperTest, SelectedScreenThatIsGoneIsReplacedByThePrimary)
{
    test::Painter client;
    client.addMonitor("M0", Rect::makeXYWH(0, 0, 640, 800), Size(169, 211), true, true);
    client.addMonitor("M1", Rect::makeXYWH(640, 0, 640, 800), Size(169, 211), false);

    // Whether the cursor comes along is no matter here.
    auto takeEvents = [this]()
    {
        Events events = delegate_.takeEvents();
        for (std::string& event : events)
        {
            if (const size_t cursor = event.find(" cursor"); cursor != std::string::npos)
                event.erase(cursor);
        }
        return events;
    };

    ScreenCapturerWrapper wrapper(ScreenCapturer::Type::DEFAULT, &delegate_);
    ASSERT_EQ(wrapper.screenCapturer()->type(), ScreenCapturer::Type::WIN_DXGI);
    wrapper.captureFrame();
    const ScreenCapturer::ScreenId primary = wrapper.screenCapturer()->currentScreen();
    EXPECT_EQ(takeEvents(), (Events{ "list " + std::to_string(primary), "frame" }));

    ScreenCapturer::ScreenId second = ScreenCapturer::kInvalidScreenId;
    for (const ScreenCapturer::Screen& screen : delegate_.last_list.screens)
    {
        if (screen.title == "M1")
            second = screen.id;
    }
    ASSERT_NE(second, ScreenCapturer::kInvalidScreenId);
    wrapper.selectScreen(second, Size(0, 0));
    wrapper.captureFrame();
    EXPECT_EQ(takeEvents(), (Events{ "list " + std::to_string(second), "frame" }));

    client.removeMonitor("M1");
    client.addMonitor("M9", Rect::makeXYWH(640, 0, 640, 800), Size(169, 211), false);

    // The capturer asks for the monitors every 200 ms: until then it captures the old ones.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Events events;
    do
    {
        wrapper.captureFrame();
        events = takeEvents();
        ASSERT_LT(std::chrono::steady_clock::now(), give_up);
    } while (events == Events{ "frame" });
    EXPECT_EQ(events, (Events{ "list " + std::to_string(primary), "no frame" }));
    EXPECT_EQ(wrapper.screenCapturer()->currentScreen(), primary);
    EXPECT_EQ(wrapper.screenCapturer()->type(), ScreenCapturer::Type::WIN_DXGI);

    wrapper.captureFrame();
    EXPECT_EQ(takeEvents(), (Events{ "frame" }));
}

TEST_F(ScreenCapturerWrapperTest, ResolutionChangesAndTheirRestore)
{
    {
        std::unique_ptr<ScreenCapturerWrapper> wrapper = createWrapper();
        wrapper->captureFrame();
        delegate_.takeEvents();

        // Only the list again.
        wrapper->selectScreen(0, Size(0, 0));
        EXPECT_EQ(delegate_.takeEvents(), (Events{ "list 0" }));

        // A resolution the screen cannot take: no list.
        wrapper->selectScreen(0, Size(999, 999));
        EXPECT_TRUE(delegate_.takeEvents().empty());
        EXPECT_EQ(monitorSize(), Size(1280, 800));

        wrapper->selectScreen(0, Size(1024, 768));
        EXPECT_EQ(delegate_.takeEvents(), (Events{ "list 0" }));
        EXPECT_EQ(monitorSize(), Size(1024, 768));

        // The session's own resolution is always reachable.
        wrapper->selectScreen(0, Size(1280, 800));
        EXPECT_EQ(delegate_.takeEvents(), (Events{ "list 0" }));
        EXPECT_EQ(monitorSize(), Size(1280, 800));

        wrapper->selectScreen(0, Size(800, 600));
        EXPECT_EQ(monitorSize(), Size(800, 600));
    }

    // Ending capture restores the screen.
    EXPECT_EQ(monitorSize(), Size(1280, 800));
}

TEST_F(ScreenCapturerWrapperTest, RunningScreenSaverIsEndedWithAKeyPress)
{
    test::Painter client;
    Display* display = client.display();

    // A focused window of the session sees the key that wakes the screen.
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100,
                                              0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask | KeyPressMask);
    XMapWindow(display, window);
    XEvent event;
    do
        XWindowEvent(display, window, StructureNotifyMask, &event);
    while (event.type != MapNotify);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);

    XSetScreenSaver(display, 600, 0, DontPreferBlanking, AllowExposures);
    XForceScreenSaver(display, ScreenSaverActive);
    XSync(display, False);

    auto state = [&]()
    {
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        XScreenSaverQueryInfo(display, DefaultRootWindow(display), info);
        const int result = info->state;
        XFree(info);
        return result;
    };
    ASSERT_EQ(state(), ScreenSaverOn);

    std::unique_ptr<ScreenCapturerWrapper> wrapper = createWrapper();
    EXPECT_EQ(state(), ScreenSaverOff);

    // The wrapper's requests are done; the key event is on its way to this client already.
    XSync(display, False);
    ASSERT_TRUE(XCheckWindowEvent(display, window, KeyPressMask, &event));
    EXPECT_EQ(event.xkey.keycode, XKeysymToKeycode(display, XK_space));

    // With the saver off, nothing is pressed.
    wrapper.reset();
    wrapper = createWrapper();
    XSync(display, False);
    EXPECT_FALSE(XCheckWindowEvent(display, window, KeyPressMask, &event));
}

} // namespace base
