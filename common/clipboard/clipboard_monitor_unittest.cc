#include "common/clipboard/clipboard_monitor.h"

#include "common/clipboard/clipboard_test_util.h"
#include "common/clipboard/x_server_test_util.h"

#include "base/task_runner.h"
#include "base/threading/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

// Last: its macros clash with the test framework.
#include <X11/Xlib.h>
#undef None

namespace common {

namespace {

// Only against hangs; no test depends on how fast the X server is.
constexpr std::chrono::seconds kHangGuard{60};

class EventQueue final : public Clipboard::Delegate
{
public:
    void onClipboardEvent(const proto::ClipboardEvent& event) final
    {
        std::lock_guard lock(lock_);
        events_.push_back(event);
        changed_.notify_all();
    }

    proto::ClipboardEvent next()
    {
        std::unique_lock lock(lock_);
        if (!changed_.wait_for(lock, kHangGuard, [this]() { return !events_.empty(); }))
        {
            ADD_FAILURE() << "no clipboard event";
            return proto::ClipboardEvent();
        }
        proto::ClipboardEvent event = events_.front();
        events_.pop_front();
        return event;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<proto::ClipboardEvent> events_;
};

// Two monitors on one X display stand for the two computers: what one puts on the clipboard
// from "its peer", the other sees as a local copy. The display is the fixture's own.
class ClipboardMonitorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!x_server_.start())
            GTEST_SKIP() << "Xvfb cannot be started";

        owner_thread_.start(base::MessageLoop::TYPE_DEFAULT);
        a_.start(owner_thread_.taskRunner(), &a_events_);
        b_.start(owner_thread_.taskRunner(), &b_events_);
    }

    void TearDown() override
    {
        // Hops still queued for the owner's thread die with it.
        owner_thread_.stop();
    }

    TestXServer x_server_;
    base::Thread owner_thread_;
    EventQueue a_events_;
    EventQueue b_events_;
    ClipboardMonitor a_;
    ClipboardMonitor b_;
};

} // namespace

TEST_F(ClipboardMonitorTest, TextCrossesBothWaysAndIsNotEchoed)
{
    a_.injectClipboardEvent(plainClipboardEvent("one\ntwo"));
    proto::ClipboardEvent event = b_events_.next();
    EXPECT_EQ(event.mime_type(), "text/plain; charset=UTF-8");
    EXPECT_EQ(event.data(), "one\ntwo");

    // Around the compression threshold, the other way.
    const std::string text513 = std::string(511, 'q') + "\xC3\xA9";
    b_.injectClipboardEvent(compressedClipboardEvent(text513));
    event = a_events_.next(); // a's first event: its own text did not come back
    EXPECT_EQ(event.mime_type(), "text/plain; charset=UTF-8; compression=ZSTD");
    EXPECT_EQ(clipboardEventText(event), text513);

    const std::string text512(512, 'p');
    b_.injectClipboardEvent(plainClipboardEvent(text512));
    event = a_events_.next();
    EXPECT_EQ(event.mime_type(), "text/plain; charset=UTF-8");
    EXPECT_EQ(event.data(), text512);

    // a got "same" from its peer; a later local copy of the same text is not sent again.
    a_.injectClipboardEvent(plainClipboardEvent("same"));
    EXPECT_EQ(b_events_.next().data(), "same");
    b_.injectClipboardEvent(plainClipboardEvent("same"));
    b_.injectClipboardEvent(plainClipboardEvent("marker"));
    EXPECT_EQ(a_events_.next().data(), "marker");
    // Nor did b send back anything of its own.
    a_.injectClipboardEvent(plainClipboardEvent("end"));
    EXPECT_EQ(b_events_.next().data(), "end");
}

TEST_F(ClipboardMonitorTest, SameTextAgainLeavesTheSelectionAlone)
{
    // As when both ends of a session share one display: b sends a's text back, and a gets it as
    // text from its peer. The clipboard does not change, so nothing goes around again.
    a_.injectClipboardEvent(plainClipboardEvent("ping"));
    EXPECT_EQ(b_events_.next().data(), "ping");
    a_.injectClipboardEvent(plainClipboardEvent("ping"));
    a_.injectClipboardEvent(plainClipboardEvent("marker"));
    EXPECT_EQ(b_events_.next().data(), "marker");
}

TEST_F(ClipboardMonitorTest, LargeTextTravelsInPieces)
{
    // Larger than one X request, so the selection is handed over incrementally.
    std::string text;
    for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
        text += "line " + std::to_string(i) + "\n";

    a_.injectClipboardEvent(compressedClipboardEvent(text));
    proto::ClipboardEvent event = b_events_.next();
    EXPECT_EQ(event.mime_type(), "text/plain; charset=UTF-8; compression=ZSTD");
    EXPECT_EQ(clipboardEventText(event), text);
}

TEST_F(ClipboardMonitorTest, OversizeAnnouncementIsRefused)
{
    proto::ClipboardEvent oversize =
        compressedClipboardEvent(std::string(Clipboard::kMaxDataSize + 1, 'o'));
    a_.injectClipboardEvent(oversize);
    a_.injectClipboardEvent(plainClipboardEvent("after"));
    // b's first event is the text after the refused one.
    EXPECT_EQ(b_events_.next().data(), "after");
}

TEST_F(ClipboardMonitorTest, ClearingEmptiesTheSelectionAndSendsNothing)
{
    ClipboardMonitor not_started;
    not_started.injectClipboardEvent(plainClipboardEvent("dropped"));
    not_started.clearClipboard();

    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);

    a_.injectClipboardEvent(plainClipboardEvent("to clear"));
    EXPECT_EQ(b_events_.next().data(), "to clear");
    EXPECT_NE(XGetSelectionOwner(display, clipboard), Window{0});

    a_.clearClipboard();
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (XGetSelectionOwner(display, clipboard) != 0 &&
           std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(XGetSelectionOwner(display, clipboard), Window{0});
    XCloseDisplay(display);

    b_.injectClipboardEvent(plainClipboardEvent("next"));
    EXPECT_EQ(a_events_.next().data(), "next");
    a_.injectClipboardEvent(plainClipboardEvent("last"));
    EXPECT_EQ(b_events_.next().data(), "last");
}

} // namespace common

namespace common {

// The X server ending under a running monitor (the session is gone) must not end the process.
TEST(ClipboardMonitorServerTest, ServerGoingAwayIsSurvived)
{
    TestXServer server;
    if (!server.start())
        GTEST_SKIP() << "Xvfb cannot be started";

    base::Thread owner_thread;
    owner_thread.start(base::MessageLoop::TYPE_DEFAULT);
    EventQueue events;
    {
        ClipboardMonitor monitor;
        monitor.start(owner_thread.taskRunner(), &events);

        Display* display = XOpenDisplay(server.display().c_str());
        ASSERT_TRUE(display);
        const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        monitor.injectClipboardEvent(plainClipboardEvent("before"));
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (XGetSelectionOwner(display, clipboard) == 0 &&
               std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_NE(XGetSelectionOwner(display, clipboard), Window{0});
        XCloseDisplay(display);

        server.stop();
        monitor.injectClipboardEvent(plainClipboardEvent("after"));
        monitor.clearClipboard();
    }
    owner_thread.stop();
}

} // namespace common
