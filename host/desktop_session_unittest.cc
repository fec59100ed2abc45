/*
 * Tests the proxy's gating, the session that serves a test picture and the session that talks to
 * an agent over IPC. RecordingSession logs the calls the proxy lets through, ManualTaskRunner
 * holds scheduled runs until a test releases them, and RecordingDelegate counts reports and copies
 * what the checks need from each frame. In the IPC tests the fixture plays the agent: its messages
 * cross a real channel to the session under test on the same message loop, and runLoopUntil()
 * turns that loop until the expected report or reply has arrived.
 */
#include "host/desktop_session_fake.h"
#include "host/desktop_session_ipc.h"
#include "host/desktop_session_proxy.h"

#include "base/desktop/frame.h"
#include "base/desktop/mouse_cursor.h"
#include "base/desktop/shared_memory_factory.h"
#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_server.h"
#include "base/ipc/shared_memory.h"
#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "host/desktop_test_util.h"
#include "proto/desktop_internal.pb.h"
#include "proto/serialization.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace host {

namespace {

// Records what a desktop session reports.
class RecordingDelegate : public DesktopSession::Delegate
{
public:
    // Plain values copied out of one report, so a test can still compare them after the frame's
    // buffer has been released or replaced.
    struct Captured
    {
        bool has_frame = false;
        bool has_cursor = false;
        base::Size size;
        std::vector<base::Rect> rects;
        base::ScreenCapturer::Type type = base::ScreenCapturer::Type::DEFAULT;
        // The first four bytes of the picture, enough to tell a buffer filled with 0x7F from a
        // black one. It stays 0 when the report has no frame.
        uint32_t first_pixel = 0;
    };

    void onDesktopSessionStarted() override { ++started; }
    void onDesktopSessionStopped() override { ++stopped; }
    void onScreenCaptured(const base::Frame* frame, const base::MouseCursor* cursor) override
    {
        Captured result;
        // Frame and cursor are independent and either may be null. Without a frame the size,
        // rectangles and pixel keep their defaults, so checks on them mean something only after
        // has_frame.
        if (frame)
        {
            result.has_frame = true;
            result.size = frame->size();
            result.type = frame->capturerType();
            for (base::Region::Iterator it(frame->constUpdatedRegion()); !it.isAtEnd(); it.advance())
                result.rects.push_back(it.rect());
            // Copies bytes instead of casting the pointer, which avoids any alignment assumption.
            // The frame must hold at least one four-byte pixel.
            memcpy(&result.first_pixel, frame->frameData(), sizeof(uint32_t));
        }
        result.has_cursor = cursor != nullptr;
        // Added even when both pointers were null, so captured.size() counts reports, not
        // pictures. The fixture's capture() relies on this to notice a refused frame.
        captured.push_back(result);
    }
    void onAudioCaptured(const proto::AudioPacket&) override { ++audio; }
    void onCursorPositionChanged(const proto::CursorPosition&) override { ++cursor_positions; }
    void onScreenListChanged(const proto::ScreenList&) override { ++screen_lists; }
    void onClipboardEvent(std::shared_ptr<const base::ByteArray>) override { ++clipboard; }

    int started = 0;
    int stopped = 0;
    int audio = 0;
    int cursor_positions = 0;
    int screen_lists = 0;
    int clipboard = 0;
    std::vector<Captured> captured;
};

// Records what the proxy forwards.
class RecordingSession : public DesktopSession
{
public:
    void start() override { calls.push_back("start"); }
    void stop() override { calls.push_back("stop"); }
    // Logged by the action's name, so the expected lists contain "LOCK", "ENABLE" or "DISABLE" and
    // can tell one control call from another.
    void control(Control action) override { calls.push_back(controlToString(action)); }
    void configure(const Config&) override { calls.push_back("configure"); }
    void selectScreen(const proto::Screen&) override { calls.push_back("select"); }
    void captureScreen() override { calls.push_back("capture"); }
    void repeatCapture() override { calls.push_back("repeat"); }
    void injectKeyEvent(const proto::KeyEvent&) override { calls.push_back("key"); }
    void injectTextEvent(const proto::TextEvent&) override { calls.push_back("text"); }
    void injectMouseEvent(const proto::MouseEvent&) override { calls.push_back("mouse"); }
    void injectClipboardEvent(const proto::ClipboardEvent&) override { calls.push_back("clip"); }

    std::vector<std::string> calls;
};

// A runner the test steps by hand, to see exactly which runs the test picture schedules.
class ManualTaskRunner : public base::TaskRunner
{
public:
    // Whatever thread asks is told it is the right one, so code that checks its thread before
    // acting goes ahead directly.
    bool belongsToCurrentThread() const override { return true; }
    void postTask(Callback task) override { tasks.push_back(std::move(task)); }
    // The delay is ignored: a delayed task waits for runPending() like any other, which keeps the
    // tests independent of real time.
    void postDelayedTask(Callback task, const Milliseconds&) override { tasks.push_back(std::move(task)); }
    void postNonNestableTask(Callback task) override { tasks.push_back(std::move(task)); }
    void postNonNestableDelayedTask(Callback task, const Milliseconds&) override { tasks.push_back(std::move(task)); }
    void postQuit() override {}

    void runPending()
    {
        std::deque<Callback> current;
        // The queue is emptied before anything runs. A task that posts its successor puts it into
        // the fresh queue, so a repeating series advances by exactly one run per call instead of
        // looping here forever.
        current.swap(tasks);
        for (Callback& task : current)
            task();
    }

    std::deque<Callback> tasks;
};

// Makes eight of the proxy's calls in the order in which the expected lists name them.
// repeatCapture() is not among them, so those lists have no "repeat".
void sendAll(const RecordingSession&, DesktopSessionProxy* proxy)
{
    proxy->control(DesktopSession::Control::LOCK);
    proxy->configure(DesktopSession::Config());
    proxy->selectScreen(proto::Screen());
    proxy->captureScreen();
    proxy->injectKeyEvent(proto::KeyEvent());
    proxy->injectTextEvent(proto::TextEvent());
    proxy->injectMouseEvent(proto::MouseEvent());
    proxy->injectClipboardEvent(proto::ClipboardEvent());
}

} // namespace

// Runs the same calls through the proxy once per combination of flags, first detached and then
// attached, and compares the exact sequence that reaches the session.
TEST(DesktopSessionProxyTest, ForwardsByFlags)
{
    using Calls = std::vector<std::string>;
    struct Case { bool paused; bool mouse; bool keyboard; Calls expected; };
    // Row two shows that a pause stops everything but control(). Rows three and four show that the
    // mouse lock removes only "mouse", while the keyboard lock removes both "key" and "text".
    const Case cases[] = {
        { false, false, false, { "LOCK", "configure", "select", "capture", "key", "text", "mouse", "clip" } },
        { true, false, false, { "LOCK" } },
        { false, true, false, { "LOCK", "configure", "select", "capture", "key", "text", "clip" } },
        { false, false, true, { "LOCK", "configure", "select", "capture", "mouse", "clip" } },
    };

    for (const Case& test : cases)
    {
        RecordingSession session;
        base::local_shared_ptr<DesktopSessionProxy> proxy =
            base::make_local_shared<DesktopSessionProxy>();

        // Detached: flags are only recorded.
        proxy->setPaused(test.paused);
        proxy->setMouseLock(test.mouse);
        proxy->setKeyboardLock(test.keyboard);
        sendAll(session, proxy.get());
        // With nothing attached, this and the calls before it must return without using the null
        // session pointer.
        proxy->stopAndDettach();

        proxy->attachAndStart(&session);
        // Only start() arrives, in the paused row too: attaching does not replay the stored pause
        // as a DISABLE.
        ASSERT_EQ(session.calls, Calls{ "start" });
        session.calls.clear();

        sendAll(session, proxy.get());
        EXPECT_EQ(session.calls, test.expected);

        session.calls.clear();
        // Flips the flag, so the paused row expects ENABLE and the other three DISABLE. The mouse
        // and keyboard locks play no part in this.
        proxy->setPaused(!test.paused);
        EXPECT_EQ(session.calls, Calls{ test.paused ? "ENABLE" : "DISABLE" });

        session.calls.clear();
        proxy->stopAndDettach();
        EXPECT_EQ(session.calls, Calls{ "stop" });
        EXPECT_FALSE(proxy->isAttached());
    }
}

// Follows the number of delivered pictures: 0 before the enable, 1 after it, 4 after two requests
// and a second enable, 5 after one scheduled run, and 6 after a disable and a new enable. The
// queue length shows that these never start a second series.
TEST(DesktopSessionFakeTest, OneSeriesAndThePictureStays)
{
    // Created outside the inner scope, so a run still queued when the session is destroyed can be
    // executed afterwards.
    auto runner = std::make_shared<ManualTaskRunner>();
    RecordingDelegate delegate;

    {
        DesktopSessionFake session(runner, &delegate);
        session.start();
        EXPECT_EQ(delegate.started, 1);

        // Before any enable nothing is delivered, and nothing is lost either.
        session.captureScreen();
        EXPECT_TRUE(delegate.captured.empty());

        session.control(DesktopSession::Control::ENABLE);
        // The picture arrives inside the enabling call itself, since the runner has not been
        // stepped yet.
        ASSERT_EQ(delegate.captured.size(), 1u);
        const RecordingDelegate::Captured& first = delegate.captured[0];
        EXPECT_EQ(first.size, base::Size(800, 600));
        EXPECT_EQ(first.type, base::ScreenCapturer::Type::FAKE);
        EXPECT_EQ(first.first_pixel, 0u);
        EXPECT_FALSE(first.has_cursor);
        // The first picture marks its whole area as updated, because the receiver has nothing
        // older to build on.
        ASSERT_EQ(first.rects.size(), 1u);
        EXPECT_EQ(first.rects[0], base::Rect::makeXYWH(0, 0, 800, 600));

        // Requests and a second enable deliver at once but leave one scheduled run.
        session.captureScreen();
        session.captureScreen();
        session.control(DesktopSession::Control::ENABLE);
        // One from the first enable, two from the requests and one from the second enable.
        EXPECT_EQ(delegate.captured.size(), 4u);
        EXPECT_EQ(runner->tasks.size(), 1u);

        runner->runPending();
        // The scheduled run delivers one picture and queues its own successor, hence five pictures
        // and again a single task.
        EXPECT_EQ(delegate.captured.size(), 5u);
        EXPECT_EQ(runner->tasks.size(), 1u);

        // Disabled past the pending run, then enabled again: the picture is still there.
        session.control(DesktopSession::Control::DISABLE);
        // The run queued before the disable still executes, but it delivers nothing and queues
        // nothing, which ends the series.
        runner->runPending();
        EXPECT_TRUE(runner->tasks.empty());
        EXPECT_EQ(delegate.captured.size(), 5u);

        session.control(DesktopSession::Control::ENABLE);
        EXPECT_EQ(delegate.captured.size(), 6u);

        // Input changes nothing.
        session.injectKeyEvent(proto::KeyEvent());
        session.injectMouseEvent(proto::MouseEvent());
        session.configure(DesktopSession::Config());
        EXPECT_EQ(delegate.captured.size(), 6u);
    }

    // The session is gone; its pending run finds no delegate and ends.
    runner->runPending();
    EXPECT_EQ(delegate.captured.size(), 6u);
    // A run that outlives its session must not queue another, or the series would never end.
    EXPECT_TRUE(runner->tasks.empty());
}

namespace {

// The agent's end of the link, played by the test: a client channel and shared buffers made by
// a real factory.
class DesktopSessionIpcTest
    : public testing::Test,
      public base::IpcServer::Delegate,
      public base::IpcChannel::Listener,
      public base::SharedMemoryFactory::Delegate
{
protected:
    void SetUp() override
    {
        server_ = std::make_unique<base::IpcServer>();
        server_id_ = base::IpcServer::createUniqueId();
        // The server has to listen under its id before connectAgent() tries to reach it.
        ASSERT_TRUE(server_->start(server_id_, this));
        connectAgent();
    }

    // A new agent on a new link, in place of the last one.
    void connectAgent()
    {
        // Cleared first, because the wait below ends as soon as session_ is set. A session left
        // from the last agent would end it before the new connection arrived.
        session_.reset();
        agent_ = std::make_unique<base::IpcChannel>();
        ASSERT_TRUE(agent_->connect(server_id_));
        agent_->setListener(this);
        agent_->resume();

        // The delegate lasts for the whole test and its counters add up over several agents, so
        // checks compare with a value taken beforehand, not with 1.
        const int started = delegate_.started;
        // The connection is accepted on the loop, where onNewConnection() creates the session.
        // Until the loop has turned there is nothing to start.
        ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return session_ != nullptr; }));
        session_->start();
        ASSERT_EQ(delegate_.started, started + 1);
    }

    void TearDown() override
    {
        // The session goes first, so it is no longer there to report a stop when the agent's
        // channel closes.
        session_.reset();
        agent_.reset();
        server_.reset();
    }

    void onNewConnection(std::unique_ptr<base::IpcChannel> channel) override
    {
        // The session takes ownership of the service's end of the link. It is left unstarted here;
        // connectAgent() starts it and checks the report.
        session_ = std::make_unique<DesktopSessionIpc>(std::move(channel), &delegate_);
    }
    void onErrorOccurred() override {}

    void onDisconnected() override {}
    void onMessageReceived(const base::ByteArray& buffer) override
    {
        proto::internal::ServiceToDesktop message;
        // A failed ASSERT returns from this function, so a message that does not parse is never
        // stored as a received one.
        ASSERT_TRUE(base::parse(buffer, &message));
        received_.push_back(message);
    }

    void onSharedMemoryCreate(int id, base::SharedMemoryBase::Handle) override { created_.push_back(id); }
    void onSharedMemoryDestroy(int) override {}

    void sendToService(const proto::internal::DesktopToService& message)
    {
        agent_->send(base::serialize(message));
    }

    // Announces a new buffer of |size| bytes; returns its id.
    int announce(size_t size)
    {
        std::unique_ptr<base::SharedMemory> memory = factory_.create(size);
        EXPECT_TRUE(memory);
        // A known fill makes the first pixel read 0x7F7F7F7F, which proves that a reported frame
        // shows this buffer and not fresh, zeroed memory.
        memset(memory->data(), 0x7F, size);
        const int id = memory->id();
        memories_.push_back(std::move(memory));

        proto::internal::DesktopToService message;
        message.mutable_shared_buffer()->set_type(proto::internal::SharedBuffer::CREATE);
        message.mutable_shared_buffer()->set_shared_buffer_id(id);
        // The channel gets a duplicate that it may close, while the original descriptor stays with
        // the memory object kept in memories_.
        agent_->send(base::serialize(message), base::ScopedFd(dup(memories_.back()->handle())));
        return id;
    }

    // Announces a sealed memory file of |size| bytes that the test never maps (it may be far
    // larger than memory); returns its id.
    int announceUnmapped(uint64_t size)
    {
        base::ScopedFd fd(memfd_create("agent", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        EXPECT_TRUE(fd.isValid());
        // Sets only the length. Pages of a memory file are allocated when touched, so even a
        // terabyte costs almost nothing here.
        EXPECT_EQ(ftruncate(fd.get(), static_cast<off_t>(size)), 0);
        // Fixes the size for good: the file can neither shrink nor grow, and the last seal forbids
        // changing the seals. A receiver can then trust the length it reads, as no later
        // truncation can pull pages from under a mapping.
        EXPECT_EQ(fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), 0);
        const int id = next_unmapped_id_++;

        proto::internal::DesktopToService message;
        message.mutable_shared_buffer()->set_type(proto::internal::SharedBuffer::CREATE);
        message.mutable_shared_buffer()->set_shared_buffer_id(id);
        agent_->send(base::serialize(message), std::move(fd));
        return id;
    }

    // Sends one captured screen and waits for the service's answer to it.
    void capture(const proto::internal::ScreenCaptured& screen_captured)
    {
        proto::internal::DesktopToService message;
        message.mutable_screen_captured()->CopyFrom(screen_captured);
        // Both counts are taken before sending, so an answer to an earlier message cannot be
        // mistaken for the answer to this one.
        const size_t before = received_.size();
        const size_t reports = delegate_.captured.size();
        sendToService(message);
        // The report to the delegate and the reply to the agent are separate events, and the reply
        // still has to cross the link. Waiting for both lets callers read the last report at once.
        ASSERT_TRUE(runLoopUntil(&loop_, [&]()
        {
            return received_.size() > before && delegate_.captured.size() > reports;
        }));
        ASSERT_TRUE(received_.back().has_next_screen_capture());
        // The answer to a captured screen asks for the next one with an interval of 40, whether or
        // not the frame was accepted. A direct request through captureScreen() carries 0 instead.
        EXPECT_EQ(received_.back().next_screen_capture().update_interval(), 40u);
    }

    static proto::internal::ScreenCaptured frameMessage(int id, int width, int height,
                                                        std::vector<proto::Rect> rects = {})
    {
        proto::internal::ScreenCaptured message;
        proto::internal::DesktopFrame* frame = message.mutable_frame();
        // The raw value must come back as LINUX_X11 in the report, which the geometry test checks.
        frame->set_capturer_type(4);
        frame->set_shared_buffer_id(id);
        frame->set_width(width);
        frame->set_height(height);
        // Rectangles go out exactly as given, even outside the frame, since clipping them is the
        // receiver's task.
        for (const proto::Rect& rect : rects)
            frame->add_dirty_rect()->CopyFrom(rect);
        return message;
    }

    static proto::Rect rect(int x, int y, int width, int height)
    {
        proto::Rect result;
        result.set_x(x);
        result.set_y(y);
        result.set_width(width);
        result.set_height(height);
        return result;
    }

    // Members are destroyed in reverse order, so the loop outlives the server and the channels,
    // and the delegate below outlives the session that holds its address.
    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    RecordingDelegate delegate_;
    base::SharedMemoryFactory factory_{ this };
    std::unique_ptr<base::IpcServer> server_;
    std::u16string server_id_;
    int next_unmapped_id_ = 1;
    std::unique_ptr<base::IpcChannel> agent_;
    std::unique_ptr<DesktopSessionIpc> session_;
    std::vector<proto::internal::ServiceToDesktop> received_;
    std::vector<std::unique_ptr<base::SharedMemory>> memories_;
    std::vector<int> created_;
};

} // namespace

// Sends good and bad geometry against one buffer of known size, then checks what the session
// remembers of the last good picture and when it forgets it.
TEST_F(DesktopSessionIpcTest, FramesAreReadInPlaceWithCheckedGeometry)
{
    // 20,000 bytes, exactly one frame of 100 x 50 at four bytes a pixel, so a single extra column
    // no longer fits.
    const int id = announce(100 * 50 * 4);

    // Nothing to repeat before the first capture.
    session_->repeatCapture();
    EXPECT_TRUE(delegate_.captured.empty());

    // Rectangles are clipped to the frame; empty ones add nothing; huge values do not overflow.
    capture(frameMessage(id, 100, 50, { rect(10, 10, 20, 5), rect(90, 40, 50, 50),
                                        rect(5, 5, 0, 10), rect(INT32_MAX, 0, INT32_MAX, 10),
                                        rect(-10, -10, 15, 15) }));
    // A copy, not a reference: later captures append to the vector and may move its elements.
    RecordingDelegate::Captured last = delegate_.captured.back();
    ASSERT_TRUE(last.has_frame);
    EXPECT_EQ(last.size, base::Size(100, 50));
    EXPECT_EQ(last.type, base::ScreenCapturer::Type::LINUX_X11);
    EXPECT_EQ(last.first_pixel, 0x7F7F7F7Fu);
    // Five rectangles leave three. The one at 90,40 would end at 140,90 and is cut to 100,50; the
    // one at -10,-10 ends at 5,5 and keeps only its part from 0,0. The zero-width one and the one
    // starting at INT32_MAX cover nothing.
    base::Region expected;
    expected.addRect(base::Rect::makeXYWH(10, 10, 20, 5));
    expected.addRect(base::Rect::makeLTRB(90, 40, 100, 50));
    expected.addRect(base::Rect::makeLTRB(0, 0, 5, 5));
    // Compared as regions, because a region may split or reorder its rectangles while covering the
    // same area.
    base::Region got;
    for (const base::Rect& r : last.rects)
        got.addRect(r);
    EXPECT_TRUE(got.equals(expected));

    // The capture again as it came, without a request to the agent.
    const size_t requests = received_.size();
    session_->repeatCapture();
    // Only two reports so far, the capture and its repeat, and the repeat arrived without the loop
    // being turned.
    ASSERT_EQ(delegate_.captured.size(), 2u);
    EXPECT_TRUE(delegate_.captured.back().has_frame);
    EXPECT_EQ(delegate_.captured.back().first_pixel, 0x7F7F7F7Fu);
    got = base::Region();
    for (const base::Rect& r : delegate_.captured.back().rects)
        got.addRect(r);
    EXPECT_TRUE(got.equals(expected));
    EXPECT_EQ(received_.size(), requests);

    // Hostile announcements: each is refused, the link lives on and still asks for the next frame.
    struct Case { int id; int width; int height; };
    // Against 20,000 bytes: 101 x 50 x 4 needs 20,200. -100 x -50 gives 5,000 pixels, which would
    // fit if only the product were checked. 65536 x 65536 is 2 to the power 32, which becomes 0 in
    // 32 bits and would fit any buffer.
    const Case hostile[] = {
        { id, 101, 50 },           // One pixel more than the buffer holds.
        { id, 0, 50 },
        { id, -100, -50 },         // Negative sizes whose product is positive.
        { id, 65536, 65536 },      // Product overflows 32 bits.
        { id + 1000, 10, 10 },     // Never announced.
    };
    for (const Case& test : hostile)
    {
        SCOPED_TRACE(testing::Message() << test.width << "x" << test.height);
        capture(frameMessage(test.id, test.width, test.height, { rect(0, 0, 10, 10) }));
        // A refused frame is still reported, only with a null frame, so the delegate sees the
        // capture cycle go on.
        EXPECT_FALSE(delegate_.captured.back().has_frame);
    }

    // A cursor must carry exactly width x height x 4 bytes.
    proto::internal::ScreenCaptured cursor_message;
    proto::internal::MouseCursor* cursor = cursor_message.mutable_mouse_cursor();
    cursor->set_width(16);
    cursor->set_height(16);
    // 1,023 bytes where 16 x 16 x 4 makes 1,024: one byte short is enough to refuse the cursor.
    cursor->set_data(std::string(16 * 16 * 4 - 1, '\0'));
    capture(cursor_message);
    EXPECT_FALSE(delegate_.captured.back().has_cursor);
    cursor->set_data(std::string(16 * 16 * 4, '\0'));
    capture(cursor_message);
    EXPECT_TRUE(delegate_.captured.back().has_cursor);
    // The message carried only a cursor, so no frame is reported with it, although an earlier good
    // one is still remembered.
    EXPECT_FALSE(delegate_.captured.back().has_frame);

    // A complete picture from the last good frame, sent nowhere.
    const size_t sent = received_.size();
    session_->captureScreen();
    last = delegate_.captured.back();
    ASSERT_TRUE(last.has_frame);
    // The remembered frame and cursor came in different messages. The refused ones in between have
    // replaced neither.
    EXPECT_TRUE(last.has_cursor);
    // One rectangle over the whole frame instead of the three from the last capture, since the
    // receiver may have no earlier picture.
    ASSERT_EQ(last.rects.size(), 1u);
    EXPECT_EQ(last.rects[0], base::Rect::makeXYWH(0, 0, 100, 50));
    EXPECT_EQ(received_.size(), sent);

    // Releasing the only buffer drops the last frame: the next request goes to the agent.
    proto::internal::DesktopToService release;
    release.mutable_shared_buffer()->set_type(proto::internal::SharedBuffer::RELEASE);
    release.mutable_shared_buffer()->set_shared_buffer_id(id);
    sendToService(release);
    // Serves as a marker. Messages on the link are handled in order, so once this list is
    // reported, the release before it has been dealt with too.
    proto::internal::DesktopToService list;
    list.mutable_screen_list()->set_current_screen(1);
    sendToService(list);
    ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return delegate_.screen_lists == 1; }));
    session_->captureScreen();
    // The comparison with the old count still holds, because neither the release nor the list is
    // answered.
    ASSERT_TRUE(runLoopUntil(&loop_, [&]() { return received_.size() > sent; }));
    EXPECT_EQ(received_.back().next_screen_capture().update_interval(), 0u);
}

// Covers both limits on an agent's buffers, their number and their total size, and then shows that
// a larger announced desktop makes room for sizes that were refused before.
TEST_F(DesktopSessionIpcTest, AgentAnnouncingMoreBuffersThanItsScreensNeedIsDropped)
{
    // The budget with no screen list known. The cases below derive their sizes from it, so they
    // follow if the limit changes.
    const uint64_t budget = DesktopSessionIpc::sharedBufferBudget(nullptr);

    // Up to the count, buffers are taken and frames read from them.
    int id = 0;
    // Small blocks of 4,096 bytes reach the count without straining the budget. The last id is
    // kept to show that even the final permitted buffer can be read.
    for (size_t i = 0; i < DesktopSessionIpc::kMaxSharedBuffers; ++i)
        id = announce(32 * 32 * 4);
    capture(frameMessage(id, 32, 32, { rect(0, 0, 32, 32) }));
    EXPECT_TRUE(delegate_.captured.back().has_frame);
    EXPECT_EQ(delegate_.stopped, 0);

    struct Case { const char* what; size_t count; uint64_t size; };
    // In the last row each block fits alone but two do not: a budget of 1,000 would give 501 each,
    // 1,002 together.
    const Case cases[] = {
        { "one more than the count", 1, 4096 },
        { "one block of a terabyte", 1, uint64_t(1) << 40 },
        { "together over the budget", 2, budget / 2 + 1 },
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        // The first case needs the link that already holds the full count. The others start with a
        // new agent, since the case before them ended with the link dropped.
        if (&test != &cases[0])
            connectAgent();

        const int stopped = delegate_.stopped;
        for (size_t i = 0; i < test.count; ++i)
            announceUnmapped(test.size);
        // Equality checks that the session reports its stop once, even when more announcements
        // were sent than it took to drop the agent.
        ASSERT_TRUE(runLoopUntil(&loop_, [&]() { return delegate_.stopped == stopped + 1; }));
    }

    // A bigger desktop in the screen list raises the budget; the service goes on with a new
    // agent that keeps within it.
    connectAgent();
    proto::internal::DesktopToService list;
    proto::Screen* screen = list.mutable_screen_list()->add_screen();
    // One frame of this screen takes 16384 x 8192 x 4 bytes, or 512 MiB.
    screen->mutable_resolution()->set_width(16384);
    screen->mutable_resolution()->set_height(8192);
    sendToService(list);
    // The list has to be handled before the buffers are announced, as only then does the larger
    // budget apply to them.
    ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return delegate_.screen_lists == 1; }));
    EXPECT_GT(DesktopSessionIpc::sharedBufferBudget(&list.screen_list()), budget);
    const int stopped = delegate_.stopped;
    // The same two blocks that got the agent dropped in the last case above.
    announceUnmapped(budget / 2 + 1);
    announceUnmapped(budget / 2 + 1);
    id = announce(100 * 50 * 4);
    // Also a marker: its answer comes only after the two large announcements were handled, so the
    // stop count checked below is final.
    capture(frameMessage(id, 100, 50, { rect(0, 0, 10, 10) }));
    EXPECT_TRUE(delegate_.captured.back().has_frame);
    EXPECT_EQ(delegate_.stopped, stopped);
}

// Screens beyond the largest desktop served drop the agent that announces them, however it
// arranges them; the budget never grows past two frames of that desktop, and a frame beyond it
// is refused even from a buffer that holds it.
TEST_F(DesktopSessionIpcTest, AgentAnnouncingAHugeScreenIsDropped)
{
    constexpr int kMax = DesktopSessionIpc::kMaxDesktopSide;
    struct Screen { int x; int y; int width; int height; };
    struct Case { const char* what; std::vector<Screen> screens; bool dropped; };
    // What counts is the rectangle around all screens, not each screen alone. Two halves side by
    // side stay within kMax, while a 100-pixel screen placed at kMax reaches kMax + 100, in width
    // or in height, and is refused however small it is.
    const Case cases[] = {
        { "the largest desktop", { { 0, 0, kMax, kMax } }, false },
        { "two screens side by side that fit", { { 0, 0, kMax / 2, 100 },
                                                 { kMax / 2, 0, kMax / 2, 100 } }, false },
        { "the largest X can name", { { 0, 0, 32767, 32767 } }, true },
        { "one pixel too wide", { { 0, 0, kMax + 1, 1 } }, true },
        { "one pixel too high", { { 0, 0, 1, kMax + 1 } }, true },
        { "two screens too wide together", { { 0, 0, kMax, 100 }, { kMax, 0, 100, 100 } }, true },
        { "a screen far below another", { { 0, 0, 100, 100 }, { 0, kMax, 100, 100 } }, true },
    };

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        connectAgent();
        proto::internal::DesktopToService list;
        for (const Screen& screen : test.screens)
        {
            proto::Screen* item = list.mutable_screen_list()->add_screen();
            item->mutable_position()->set_x(screen.x);
            item->mutable_position()->set_y(screen.y);
            item->mutable_resolution()->set_width(screen.width);
            item->mutable_resolution()->set_height(screen.height);
        }
        // Holds for the refused lists as well: the budget is capped and does not follow the
        // announced sizes. The 2ull makes the product 64 bits wide, as two sides and four bytes
        // can exceed an int.
        EXPECT_LE(DesktopSessionIpc::sharedBufferBudget(&list.screen_list()),
                  2ull * kMax * kMax * 4 + DesktopSessionIpc::kCursorBytes);

        const int stopped = delegate_.stopped;
        const int lists = delegate_.screen_lists;
        sendToService(list);
        // Waits for either outcome, so a wrong one fails the checks below with its case named
        // instead of running into the wait's limit.
        ASSERT_TRUE(runLoopUntil(&loop_, [&]()
        {
            return delegate_.stopped > stopped || delegate_.screen_lists > lists;
        }));
        EXPECT_EQ(delegate_.stopped > stopped, test.dropped);
        // A refused list must not reach the delegate at all; an accepted one must, without a stop.
        EXPECT_EQ(delegate_.screen_lists > lists, !test.dropped);
    }

    // A frame one pixel wider than the largest desktop, in a buffer big enough for it.
    connectAgent();
    // One row of kMax + 1 pixels at four bytes each. The buffer holds it completely, so the
    // refusal below can only come from the limit on the side.
    const int id = announce(static_cast<size_t>(kMax + 1) * 4);
    capture(frameMessage(id, kMax + 1, 1, { rect(0, 0, 10, 1) }));
    EXPECT_FALSE(delegate_.captured.back().has_frame);
    // The same buffer, one pixel narrower, is accepted, which places the limit exactly at kMax.
    capture(frameMessage(id, kMax, 1, { rect(0, 0, 10, 1) }));
    EXPECT_TRUE(delegate_.captured.back().has_frame);
}

// Checks that calls on the session reach the agent in order with their fields intact, and then how
// the session treats the agent's messages and the loss of the link.
TEST_F(DesktopSessionIpcTest, MessagesBothWays)
{
    session_->control(DesktopSession::Control::ENABLE);
    DesktopSession::Config config;
    config.block_input = true;
    config.cursor_position = true;
    session_->configure(config);
    proto::KeyEvent key;
    key.set_keycode(0x070004);
    session_->injectKeyEvent(key);
    // Three calls make three messages, and their order on the link allows the checks to index them
    // directly.
    ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return received_.size() == 3; }));
    EXPECT_EQ(received_[0].control().action(), proto::internal::DesktopControl::ENABLE);
    EXPECT_TRUE(received_[1].configure().block_input());
    EXPECT_TRUE(received_[1].configure().cursor_position());
    // Never set in the config above, so this shows that an untouched option arrives as off and is
    // not mixed up with its neighbours.
    EXPECT_FALSE(received_[1].configure().disable_wallpaper());
    EXPECT_EQ(received_[2].key_event().keycode(), 0x070004u);

    // Only the first field in the order of precedence is handled.
    proto::internal::DesktopToService both;
    both.mutable_screen_list()->set_current_screen(1);
    both.mutable_clipboard_event()->set_mime_type("text/plain");
    sendToService(both);
    // Sent last as a marker: once the position is reported, the message before it has been
    // handled, and a clipboard count of 0 is final.
    proto::internal::DesktopToService position;
    position.mutable_cursor_position()->set_x(5);
    sendToService(position);
    ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return delegate_.cursor_positions == 1; }));
    EXPECT_EQ(delegate_.screen_lists, 1);
    EXPECT_EQ(delegate_.clipboard, 0);

    // Garbage is dropped; a closed channel stops the session.
    agent_->send(base::ByteArray{ 0xFF, 0xFF, 0xFF });
    // All three bytes sent before this have the high bit set, so the first field's tag never ends
    // and cannot be parsed. That alone must not count as a stop; the single stop awaited below
    // belongs to the closed channel.
    agent_.reset();
    ASSERT_TRUE(runLoopUntil(&loop_, [this]() { return delegate_.stopped == 1; }));
}

} // namespace host
