#include "host/desktop_session_agent.h"

#include "base/audio/log_capture_test_util.h"
#include "base/audio/pulse_audio_server_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_server.h"
#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "common/clipboard/clipboard_monitor.h"
#include "host/desktop_session_ipc.h"
#include "host/desktop_test_util.h"
#include "proto/desktop_internal.pb.h"
#include "proto/serialization.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::chrono::milliseconds kInterval(DesktopSessionIpc::kUpdateInterval);
constexpr char kPlainText[] = "text/plain; charset=UTF-8";

proto::ClipboardEvent plainText(const std::string& text)
{
    proto::ClipboardEvent event;
    event.set_mime_type(kPlainText);
    event.set_data(text);
    return event;
}

// Another program of the session that copies text: it takes the clipboard with the text and
// serves it. What it sees of others' copies is recorded.
class CopyingProgram final : public common::Clipboard::Delegate
{
public:
    explicit CopyingProgram(base::MessageLoop* loop) { monitor_.start(loop->taskRunner(), this); }

    void copy(const std::string& text) { monitor_.injectClipboardEvent(plainText(text)); }

    void onClipboardEvent(const proto::ClipboardEvent& event) final
    {
        seen.push_back(event.data());
    }

    std::vector<std::string> seen;

private:
    common::ClipboardMonitor monitor_;
};

// The agent in this process on a private X server, and the service's end of its link played by
// the test: every captured screen is answered with the request for the next one at the service's
// interval, as the service does.
class DesktopSessionAgentTest
    : public testing::Test,
      public base::IpcServer::Delegate,
      public base::IpcChannel::Listener
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x_server_.isRunning());
        display_ = XOpenDisplay(x_server_.display().c_str());
        ASSERT_TRUE(display_);

        base::IpcChannel::setRuntimeDirectoryForTesting(temp_.path() / "run");
        ipc_server_ = std::make_unique<base::IpcServer>();
        const std::u16string channel_id = base::IpcServer::createUniqueId();
        ASSERT_TRUE(ipc_server_->start(channel_id, this));

        agent_ = base::make_local_shared<DesktopSessionAgent>(loop_.taskRunner());
        agent_->setCaptureObserverForTesting(
            [this](Clock::time_point time) { captures_.push_back(time); });
        agent_->start(channel_id, base::ByteArray{ 1, 2, 3 });
        ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return secret_received_; }));
    }

    void TearDown() override
    {
        // Disabled first, as the service leaves it: its capture lets its shared buffers go.
        if (channel_ && screens_ > 0)
        {
            const int released = released_;
            proto::internal::ServiceToDesktop message;
            message.mutable_control()->set_action(proto::internal::DesktopControl::DISABLE);
            send(message);
            EXPECT_TRUE(runLoopUntil(&loop_, [&]() { return released_ > released; }));
        }
        agent_.reset();
        channel_.reset();
        ipc_server_.reset();
        if (display_)
            XCloseDisplay(display_);
        base::IpcChannel::setRuntimeDirectoryForTesting({});
    }

    // base::IpcServer::Delegate implementation.
    void onNewConnection(std::unique_ptr<base::IpcChannel> channel) override
    {
        channel_ = std::move(channel);
        channel_->setListener(this);
        channel_->resume();
    }
    void onErrorOccurred() override {}

    // base::IpcChannel::Listener implementation.
    void onDisconnected() override {}
    void onMessageReceived(const base::ByteArray& buffer) override
    {
        if (!secret_received_)
        {
            secret_received_ = true;
            return;
        }

        proto::internal::DesktopToService message;
        ASSERT_TRUE(base::parse(buffer, &message));
        if (message.has_clipboard_event())
        {
            EXPECT_EQ(message.clipboard_event().mime_type(), kPlainText);
            clipboard_texts_.push_back(message.clipboard_event().data());
        }
        if (message.has_shared_buffer() &&
            message.shared_buffer().type() == proto::internal::SharedBuffer::RELEASE)
        {
            ++released_;
        }
        if (!message.has_screen_captured())
            return;

        if (message.screen_captured().has_mouse_cursor())
            ++cursors_;
        for (const proto::Rect& rect : message.screen_captured().frame().dirty_rect())
        {
            changed_.push_back(
                base::Rect::makeXYWH(rect.x(), rect.y(), rect.width(), rect.height()));
        }
        ++screens_;
        if (on_screen)
            on_screen();

        proto::internal::ServiceToDesktop answer;
        answer.mutable_next_screen_capture()->set_update_interval(
            static_cast<uint32_t>(kInterval.count()));
        channel_->send(base::serialize(answer));
    }

    void send(const proto::internal::ServiceToDesktop& message)
    {
        channel_->send(base::serialize(message));
    }

    void enable()
    {
        proto::internal::ServiceToDesktop message;
        message.mutable_control()->set_action(proto::internal::DesktopControl::ENABLE);
        send(message);
        // The first capture brings the whole screen.
        ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return screens_ > 0; }));
    }

    void configureAudio(bool audio)
    {
        proto::internal::ServiceToDesktop message;
        message.mutable_configure()->set_audio(audio);
        send(message);
    }

    // Draws a rectangle on the root window, as another program of the session would.
    void draw(const base::Rect& rect, unsigned long color)
    {
        GC gc = XCreateGC(display_, DefaultRootWindow(display_), 0, nullptr);
        XSetForeground(display_, gc, color);
        XFillRectangle(display_, DefaultRootWindow(display_), gc, rect.left(), rect.top(),
                       static_cast<unsigned int>(rect.width()),
                       static_cast<unsigned int>(rect.height()));
        XFreeGC(display_, gc);
        XSync(display_, False);
    }

    // The window of the X client that owns the clipboard now.
    Window clipboardOwner() const
    {
        return XGetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False));
    }

    bool changedAt(const base::Rect& rect) const
    {
        for (const base::Rect& changed : changed_)
        {
            if (changed.contains(rect))
                return true;
        }
        return false;
    }

    TestXServer x_server_{ kWidth, kHeight };
    Display* display_ = nullptr;
    base::ScopedTempDir temp_;
    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    std::unique_ptr<base::IpcServer> ipc_server_;
    std::unique_ptr<base::IpcChannel> channel_;
    base::local_shared_ptr<DesktopSessionAgent> agent_;
    bool secret_received_ = false;
    std::vector<Clock::time_point> captures_;
    std::vector<base::Rect> changed_;
    std::vector<std::string> clipboard_texts_;
    int screens_ = 0;
    int released_ = 0;
    int cursors_ = 0;
    std::function<void()> on_screen;
};

} // namespace

// An unchanged screen costs no captures; a change drawn after more than an interval of it is
// taken by the very next capture, which the damage report started, not a later tick.
TEST_F(DesktopSessionAgentTest, CaptureWaitsForDamageAndStartsOnIt)
{
    enable();
    ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return agent_->isWaitingForChangeForTesting(); }));

    const size_t idle_captures = captures_.size();
    const Clock::time_point last = captures_.back();
    ASSERT_TRUE(runLoopUntil(&loop_, [&]() { return Clock::now() - last > 3 * kInterval; }));
    EXPECT_EQ(captures_.size(), idle_captures);
    EXPECT_TRUE(agent_->isWaitingForChangeForTesting());

    const base::Rect drawn = base::Rect::makeXYWH(100, 120, 40, 30);
    changed_.clear();
    const Clock::time_point drawn_at = Clock::now();
    draw(drawn, 0xFF0000);
    ASSERT_TRUE(runLoopUntil(&loop_, [&]() { return changedAt(drawn); }));
    ASSERT_EQ(captures_.size(), idle_captures + 1);
    EXPECT_GE(captures_.back(), drawn_at);
}

// A change on a screen that was still for a while costs one capture: the capture that took it also
// asked the server for its monitors, and that answer alone starts no other capture, which would
// put off a change drawn just after it by an interval.
TEST_F(DesktopSessionAgentTest, ChangeOnAStillScreenCostsOneCapture)
{
    enable();
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(
            runLoopUntil(&loop_, [this]() { return agent_->isWaitingForChangeForTesting(); }));
        // Longer than the capturer waits between two monitor queries.
        const Clock::time_point still_from = Clock::now();
        ASSERT_TRUE(runLoopUntil(&loop_, [&]() { return Clock::now() - still_from > 10 * kInterval; }));

        const size_t before = captures_.size();
        const base::Rect drawn = base::Rect::makeXYWH(50 + 60 * i, 300, 20, 20);
        changed_.clear();
        draw(drawn, 0x00FF00);
        ASSERT_TRUE(runLoopUntil(&loop_, [&]() { return changedAt(drawn); }));
        const Clock::time_point taken = Clock::now();
        ASSERT_TRUE(runLoopUntil(&loop_, [&]()
        {
            return Clock::now() - taken > 3 * kInterval && agent_->isWaitingForChangeForTesting();
        }));
        EXPECT_EQ(captures_.size(), before + 1);
    }
}

// A new cursor shape on an unchanged screen ends the wait too, and the capture it started sends
// the shape, whichever capture it is: another may not come for a long time.
TEST_F(DesktopSessionAgentTest, CursorShapeEndsTheWait)
{
    enable();
    // Shapes that stay still: an animated one (a theme's watch) is a new shape every frame.
    for (const unsigned int shape : { 58u, 152u, 68u }) // XC_hand1, XC_xterm, XC_left_ptr
    {
        SCOPED_TRACE(shape);
        ASSERT_TRUE(
            runLoopUntil(&loop_, [this]() { return agent_->isWaitingForChangeForTesting(); }));
        const size_t idle_captures = captures_.size();
        const int cursors = cursors_;

        Cursor cursor = XCreateFontCursor(display_, shape);
        XDefineCursor(display_, DefaultRootWindow(display_), cursor);
        XFreeCursor(display_, cursor);
        XSync(display_, False);
        ASSERT_TRUE(runLoopUntil(&loop_, [&]() { return cursors_ > cursors; }));
        EXPECT_GT(captures_.size(), idle_captures);
    }
    XUndefineCursor(display_, DefaultRootWindow(display_));
    XSync(display_, False);
}

// A session that begins on a running screen saver: the agent wakes the screen with a key, and from
// then on its capture connection knows the keyboard and gets every change of the keyboard mapping,
// though nothing of capture takes them: another program remapping a key, or a client typing a
// character that has no key here (made on a spare key). The agent still goes back to waiting,
// and an unchanged screen costs no captures after it; the log says how it captures.
TEST_F(DesktopSessionAgentTest, KeyboardMappingChangesLeaveCaptureWaitingForDamage)
{
    XSetScreenSaver(display_, 600, 0, DontPreferBlanking, AllowExposures);
    XForceScreenSaver(display_, ScreenSaverActive);
    XSync(display_, False);

    base::ScopedLogCapture log;
    enable();
    ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return agent_->isWaitingForChangeForTesting(); },
                             std::chrono::seconds(20)));
    ASSERT_TRUE(log.waitFor("Capture waits for the X server's damage reports"));

    const struct
    {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        { "another program remaps a key",
          [this]()
          {
              int min_keycode = 0;
              int max_keycode = 0;
              XDisplayKeycodes(display_, &min_keycode, &max_keycode);
              KeySym symbols[2] = { XStringToKeysym("Cyrillic_zhe"),
                                    XStringToKeysym("Cyrillic_ZHE") };
              XChangeKeyboardMapping(display_, max_keycode, 2, symbols, 1);
              XSync(display_, False);
          } },
        { "a client types a character without a key",
          [this]()
          {
              proto::internal::ServiceToDesktop message;
              message.mutable_text_event()->set_text("\u00fe\u0444");
              send(message);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.change();
        // The notice ends the wait once at most; the capture it starts finds nothing.
        const Clock::time_point changed_at = Clock::now();
        ASSERT_TRUE(runLoopUntil(&loop_, [&]()
        {
            return Clock::now() - changed_at > kInterval && agent_->isWaitingForChangeForTesting();
        }, std::chrono::seconds(20)));

        const size_t idle_captures = captures_.size();
        const Clock::time_point idle_from = Clock::now();
        ASSERT_TRUE(runLoopUntil(&loop_, [&]() { return Clock::now() - idle_from > 3 * kInterval; }));
        EXPECT_EQ(captures_.size(), idle_captures);
        EXPECT_TRUE(agent_->isWaitingForChangeForTesting());
    }
    EXPECT_EQ(log.text().find("Capture looks at the screen every interval"), std::string::npos)
        << log.text();
}

// While the screen keeps changing, and also when a change ends a wait, captures begin an
// interval apart at the least: the pace stays the service's.
TEST_F(DesktopSessionAgentTest, NeverTwoCapturesCloserThanTheInterval)
{
    enable();
    ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return agent_->isWaitingForChangeForTesting(); }));

    // Every captured screen is followed at once by a new change, so a change is always waiting.
    const size_t first = captures_.size();
    int step = 0;
    on_screen = [&]()
    {
        ++step;
        draw(base::Rect::makeXYWH(10 + (step % 20) * 20, 200, 16, 16),
             (step % 2) ? 0x00FF00 : 0x0000FF);
    };
    draw(base::Rect::makeXYWH(10, 200, 16, 16), 0x00FF00);
    ASSERT_TRUE(runLoopUntil(&loop_, [&]() { return captures_.size() >= first + 12; }));
    on_screen = nullptr;

    for (size_t i = first + 1; i < captures_.size(); ++i)
        EXPECT_GE(captures_[i] - captures_[i - 1], kInterval) << "capture " << i;
}

// Sound is captured only while a client wants it; without a sound server the log says so
// plainly.
TEST_F(DesktopSessionAgentTest, AudioCaptureOnlyWhileAClientWantsSound)
{
    base::ScopedNoPulseAudioServer no_server;
    base::ScopedLogCapture log;

    enable();
    configureAudio(false);
    ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return agent_->isWaitingForChangeForTesting(); }));
    EXPECT_FALSE(agent_->isCapturingAudioForTesting());

    configureAudio(true);
    ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return agent_->isCapturingAudioForTesting(); }));
    ASSERT_TRUE(log.waitFor("No sound server in this session: no audio is captured"));

    configureAudio(false);
    ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return !agent_->isCapturingAudioForTesting(); }));

    // Before a client asked, nothing tried to reach a sound server.
    const std::string& text = log.text();
    const size_t wanted = text.find("A client wants sound");
    ASSERT_NE(wanted, std::string::npos);
    EXPECT_EQ(text.substr(0, wanted).find("Audio capturer initializing"), std::string::npos);
    EXPECT_EQ(text.substr(0, wanted).find("sound server"), std::string::npos);
}

// A text copied in the session goes to the clients once, also when it is read again from the
// next owner; a client that joins since (its configuration arrives) gets it when it is copied
// again, and so does a client after the clipboard held a client's text in between.
TEST_F(DesktopSessionAgentTest, SameTextCopiedAgainReachesClientsThatDoNotHoldIt)
{
    base::ScopedNoPulseAudioServer no_server;
    enable();
    CopyingProgram first(&loop_);
    CopyingProgram second(&loop_);

    first.copy("same");
    ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return clipboard_texts_.size() == 1; }));
    // The agent read it from its only owner so far.
    const Window first_window = clipboardOwner();
    ASSERT_NE(first_window, Window{ 0 });
    // Handed over to another owner: the clients hold it already.
    second.copy("same");
    // Each program copies on a thread of its own: the handover must have landed before |first|
    // copies again, or the two copies could land in either order.
    ASSERT_TRUE(runLoopUntil(&loop_, [&]() { return clipboardOwner() != first_window; }));

    // A client that wants sound joins; once its configuration is in, the text is copied again.
    configureAudio(true);
    ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return agent_->isCapturingAudioForTesting(); }));
    first.copy("same");
    // The agent may read the handover only after the configuration came and send the text then
    // (the client that joined does not hold it); this copy is then not sent again. So the text
    // going out does not show that |first| owns the clipboard: that is waited for too, or the
    // copy could land after the client's text below and replace it.
    ASSERT_TRUE(runLoopUntil(&loop_, [&]() {
        return clipboard_texts_.size() == 2 && clipboardOwner() == first_window;
    }));

    // A client's text goes onto the clipboard; then the session's text is copied again.
    proto::internal::ServiceToDesktop message;
    *message.mutable_clipboard_event() = plainText("from a client");
    send(message);
    ASSERT_TRUE(runLoopUntil(&loop_, [&]() {
        return !first.seen.empty() && first.seen.back() == "from a client";
    }));
    second.copy("same");
    ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return clipboard_texts_.size() == 3; }));
    first.copy("end");
    ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return clipboard_texts_.size() == 4; }));

    EXPECT_EQ(clipboard_texts_, (std::vector<std::string>{ "same", "same", "same", "end" }));
}

} // namespace host
