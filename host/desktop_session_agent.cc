/*
 * Runs the desktop end of a session: commands from the service arrive over channel_, and screen,
 * cursor, clipboard and audio go back. Capture is one chain: setEnabled(true) forces the first
 * captureBegin(), onScreenCaptured() reports the result, and the service's next request, or a
 * capture with nothing new, leads through captureEnd() to the next timer shot. While the screen is
 * unchanged the chain rests in waitForChange(). The capturer, injector, clipboard monitor and
 * scheduler exist only while the session is enabled, so handlers test them for null. Outgoing
 * messages share one reused object, cleared before each filling.
 */
#include "host/desktop_session_agent.h"

#include "base/audio/audio_capturer_wrapper.h"
#include "base/desktop/capture_scheduler.h"
#include "base/desktop/desktop_environment.h"
#include "base/desktop/frame.h"
#include "base/desktop/mouse_cursor.h"
#include "base/ipc/shared_memory_base.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/power_controller.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "base/win/message_window.h"
#include "common/clipboard/clipboard_monitor.h"
#include "host/input_injector_win.h"
#include "host/service_channel.h"
#include "proto/desktop_internal.pb.h"
#include "proto/serialization.h"

#include <asio/posix/stream_descriptor.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace host {

namespace {

// 40 ms between captures, or 25 a second, holds until the service names its own interval in a
// capture request.
constexpr std::chrono::milliseconds kDefaultUpdateInterval(40);
constexpr int kHighPriorityNice = -5;

// Takes a plain int because the value comes off the wire: one that matches no enumerator still
// gets a printable name.
const char* actionToString(int action)
{
    switch (action)
    {
        case proto::internal::DesktopControl::DISABLE:
            return "DISABLE";
        case proto::internal::DesktopControl::ENABLE:
            return "ENABLE";
        case proto::internal::DesktopControl::LOGOFF:
            return "LOGOFF";
        case proto::internal::DesktopControl::LOCK:
            return "LOCK";
        default:
            return "Unknown control action";
    }
}

} // namespace

// The loop's watch on the capture connection: a copy of its descriptor, which the watch closes.
struct DesktopSessionAgent::ChangeWatch
{
    // Takes ownership of |copy|, which the stream descriptor closes when it is destroyed.
    // |watched| stays the capturer's own and is not closed here.
    ChangeWatch(asio::io_context& io_context, int watched, int copy)
        : descriptor(io_context, copy),
          watched(watched)
    {
    }

    asio::posix::stream_descriptor descriptor;
    // Kept for comparison alone: waitForChange() uses it to tell whether this watch still belongs
    // to the descriptor the capturer now reports.
    const int watched;
    // Numbers the waits: a report of one that was given up is not acted on.
    uint64_t wait_number = 0;
    // Gone with the watch, and so with the agent: a report already on its way finds it expired.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

DesktopSessionAgent::DesktopSessionAgent(std::shared_ptr<base::TaskRunner> task_runner)
    : task_runner_(std::move(task_runner)),
      ui_thread_(std::make_unique<base::Thread>()),
      incoming_message_(std::make_unique<proto::internal::ServiceToDesktop>()),
      outgoing_message_(std::make_unique<proto::internal::DesktopToService>())
{
    LOG(INFO) << "Ctor";

    // Capture and input keep pace with the service even on a loaded desktop. An ordinary account
    // has no right to raise it: the agent then runs at the default priority, as on most systems.
    if (setpriority(PRIO_PROCESS, 0, kHighPriorityNice) != 0)
    {
        if (errno == EACCES || errno == EPERM)
            LOG(INFO) << "Capture runs at the default priority: this account may not raise it";
        else
            PLOG(WARNING) << "SetPriorityClass failed";
    }

    // Single shot: the timer fires once for each scheduleCapture(), so a step that fails to re-arm
    // it would end the chain.
    capture_timer_ =
        std::make_unique<base::WaitableTimer>(base::WaitableTimer::SINGLE_SHOT, task_runner_);

    // Started last, since the new thread calls back into this object through
    // onBeforeThreadRunning() and needs its members constructed.
    ui_thread_->start(base::MessageLoop::TYPE_WIN, this);
}

// The UI thread stops first because its last callback, onAfterThreadRunning(), still uses
// message_window_. The timer and the watch go next, as their callbacks hold a bare pointer to this
// object.
DesktopSessionAgent::~DesktopSessionAgent()
{
    LOG(INFO) << "Dtor";

    ui_thread_->stop();

    capture_timer_.reset();
    change_watch_.reset();
    outgoing_message_.reset();
    incoming_message_.reset();
    audio_capturer_.reset();
    screen_capturer_.reset();
    capture_scheduler_.reset();
    shared_memory_factory_.reset();
    input_injector_.reset();
    clipboard_monitor_.reset();
    channel_.reset();
    message_window_.reset();
}

// Consumes |secret| by move. Without a channel there is nobody to serve, so a failed connection
// ends the message loop instead of leaving an idle process.
void DesktopSessionAgent::start(std::u16string_view channel_id, base::ByteArray secret)
{
    channel_ = connectToService(channel_id, std::move(secret), this);
    if (!channel_)
        task_runner_->postQuit();
}

// Only stores the choice. It is read when setEnabled(true) builds the capturer, so a call during
// an enabled session takes effect at the next enabling.
void DesktopSessionAgent::setPreferredVideoCapturer(uint32_t type)
{
    LOG(INFO) << "Preferred video capturer: " << type;
    preferred_video_capturer_ = type;
}

void DesktopSessionAgent::quit()
{
    LOG(INFO) << "Quit requested";
    // Disabling comes before the quit request so that the clipboard clearing and the lock asked
    // for by the configuration are carried out while the loop still runs.
    setEnabled(false);
    task_runner_->postQuit();
}

// Does nothing while the session is disabled, because the desktop environment is reached through
// the capturer, which then does not exist.
void DesktopSessionAgent::restoreDesktopSettings()
{
    if (screen_capturer_ && screen_capturer_->desktopEnvironment())
        screen_capturer_->desktopEnvironment()->revertAll();
}

// Losing the service is treated like a requested quit: this is where a lock at disconnect takes
// effect if the session was still enabled.
void DesktopSessionAgent::onDisconnected()
{
    LOG(INFO) << "IPC channel disconnected";
    setEnabled(false);
    task_runner_->postQuit();
}

// Acts on one command per message: the first field found in the order of the tests below wins. The
// parsed message is a reused member, so references into it hold only until the next parse. Input
// and clipboard events that arrive while the session is disabled are dropped without a log entry.
void DesktopSessionAgent::onMessageReceived(const base::ByteArray& buffer)
{
    if (!base::parse(buffer, incoming_message_.get()))
    {
        LOG(ERROR) << "Invalid message from service";
        return;
    }

    // The service's request for another frame also closes the capture before it. The interval is
    // in milliseconds, and 0 asks for a frame at once.
    if (incoming_message_->has_next_screen_capture())
    {
        captureEnd(std::chrono::milliseconds(
            incoming_message_->next_screen_capture().update_interval()));
    }
    else if (incoming_message_->has_mouse_event())
    {
        if (input_injector_)
            input_injector_->injectMouseEvent(incoming_message_->mouse_event());
    }
    else if (incoming_message_->has_key_event())
    {
        if (input_injector_)
            input_injector_->injectKeyEvent(incoming_message_->key_event());
    }
    else if (incoming_message_->has_text_event())
    {
        if (input_injector_)
            input_injector_->injectTextEvent(incoming_message_->text_event());
    }
    else if (incoming_message_->has_clipboard_event())
    {
        if (clipboard_monitor_)
            clipboard_monitor_->injectClipboardEvent(incoming_message_->clipboard_event());
    }
    else if (incoming_message_->has_select_source())
    {
        LOG(INFO) << "Select source received";

        if (!screen_capturer_)
        {
            LOG(ERROR) << "Screen capturer NOT initialized";
            return;
        }

        const proto::Screen& screen = incoming_message_->select_source().screen();
        screen_capturer_->selectScreen(
            static_cast<base::ScreenCapturer::ScreenId>(screen.id()),
            base::Size(screen.resolution().width(), screen.resolution().height()));
        checkChangeRead();
    }
    else if (incoming_message_->has_configure())
    {
        const proto::internal::Configure& config = incoming_message_->configure();

        LOG(INFO) << "Configure received";
        LOG(INFO) << "Disable wallpaper: " << config.disable_wallpaper();
        LOG(INFO) << "Disable effects: " << config.disable_effects();
        LOG(INFO) << "Disable font smoothing: " << config.disable_font_smoothing();
        LOG(INFO) << "Block input: " << config.block_input();
        LOG(INFO) << "Lock at disconnect: " << config.lock_at_disconnect();
        LOG(INFO) << "Clear clipboard: " << config.clear_clipboard();
        LOG(INFO) << "Cursor position: " << config.cursor_position();

        if (screen_capturer_)
        {
            if (base::DesktopEnvironment* environment = screen_capturer_->desktopEnvironment())
            {
                // The configuration says what to disable while the setters take what to enable,
                // hence the negation: disable_wallpaper = true becomes setWallpaper(false).
                environment->setWallpaper(!config.disable_wallpaper());
                environment->setEffects(!config.disable_effects());
                environment->setFontSmoothing(!config.disable_font_smoothing());
            }
            screen_capturer_->enableCursorPosition(config.cursor_position());
        }
        else
        {
            LOG(ERROR) << "Screen capturer NOT initialized";
        }

        if (input_injector_)
            input_injector_->setBlockInput(config.block_input());
        else
            LOG(ERROR) << "Input injector NOT initialized";

        // Both flags are only remembered here. setEnabled(false) acts on them once and clears
        // them, so a later session has to ask again.
        lock_at_disconnect_ = config.lock_at_disconnect();
        clear_clipboard_ = config.clear_clipboard();
        // Every client that joins sends its configuration: it does not hold the text that went
        // out before it came, so a local copy of that text goes out again.
        if (clipboard_monitor_)
            clipboard_monitor_->forgetSentText();

        LOG(INFO) << "Audio wanted: " << config.audio();
        // Stored even when the session is not enabled yet: setEnabled(true) calls
        // updateAudioCapture() again and starts the sound then.
        audio_wanted_ = config.audio();
        updateAudioCapture();
        checkChangeRead();
    }
    else if (incoming_message_->has_control())
    {
        const int action = incoming_message_->control().action();
        LOG(INFO) << "Control received: " << actionToString(action);

        switch (action)
        {
            case proto::internal::DesktopControl::DISABLE:
                setEnabled(false);
                break;

            case proto::internal::DesktopControl::ENABLE:
                setEnabled(true);
                break;

            case proto::internal::DesktopControl::LOGOFF:
                // The desktop's settings go back while the session's programs and its bus are
                // there to take them; a log-off ends them.
                restoreDesktopSettings();
                base::PowerController::logoff();
                break;

            case proto::internal::DesktopControl::LOCK:
                base::PowerController::lock();
                break;

            default:
                break;
        }
    }
    else
    {
        LOG(ERROR) << "Unhandled message from service";
    }
}

// Announces a new block to the service before frames refer to it by |id|. If the descriptor cannot
// be duplicated, the announcement is not sent.
void DesktopSessionAgent::onSharedMemoryCreate(int id, base::SharedMemoryBase::Handle handle)
{
    LOG(INFO) << "Shared memory created: " << id;

    outgoing_message_->Clear();
    proto::internal::SharedBuffer* shared_buffer = outgoing_message_->mutable_shared_buffer();
    shared_buffer->set_type(proto::internal::SharedBuffer::CREATE);
    shared_buffer->set_shared_buffer_id(id);

    // The service can map the block only through the descriptor that travels with this message.
    base::ScopedFd descriptor(dup(handle));
    // The duplicate is moved into the channel with the message, which leaves the original handle
    // with the block that owns it.
    if (!descriptor.isValid())
    {
        PLOG(ERROR) << "dup failed";
        return;
    }
    if (channel_)
        channel_->send(base::serialize(*outgoing_message_), std::move(descriptor));
}

// Names the block by id alone; unlike creation, a release needs no descriptor and can take the
// ordinary sendMessage() path.
void DesktopSessionAgent::onSharedMemoryDestroy(int id)
{
    LOG(INFO) << "Shared memory destroyed: " << id;

    outgoing_message_->Clear();
    proto::internal::SharedBuffer* shared_buffer = outgoing_message_->mutable_shared_buffer();
    shared_buffer->set_type(proto::internal::SharedBuffer::RELEASE);
    shared_buffer->set_shared_buffer_id(id);
    sendMessage();
}

void DesktopSessionAgent::onScreenListChanged(const base::ScreenCapturer::ScreenList& list,
                                              base::ScreenCapturer::ScreenId current)
{
    outgoing_message_->Clear();
    proto::ScreenList* screen_list = outgoing_message_->mutable_screen_list();
    // Going through a signed 64-bit type keeps negative ids recoverable: -1 is sent as 2^64 - 1,
    // and casting that back to a signed 64-bit value gives -1 again.
    screen_list->set_current_screen(static_cast<uint64_t>(static_cast<int64_t>(current)));

    for (const base::Size& resolution : list.resolutions)
    {
        proto::Resolution* item = screen_list->add_resolution();
        item->set_width(resolution.width());
        item->set_height(resolution.height());
    }

    for (const base::ScreenCapturer::Screen& screen : list.screens)
    {
        proto::Screen* item = screen_list->add_screen();
        item->set_id(static_cast<uint64_t>(static_cast<int64_t>(screen.id)));
        item->set_title(screen.title);
        item->mutable_position()->set_x(screen.position.x());
        item->mutable_position()->set_y(screen.position.y());
        item->mutable_resolution()->set_width(screen.resolution.width());
        item->mutable_resolution()->set_height(screen.resolution.height());
        item->mutable_dpi()->set_x(screen.dpi.x());
        item->mutable_dpi()->set_y(screen.dpi.y());

        // Set only when a screen is flagged as primary; otherwise the field keeps its default.
        // With several flagged, the last in the list wins.
        if (screen.is_primary)
            screen_list->set_primary_screen(static_cast<uint64_t>(static_cast<int64_t>(screen.id)));
    }

    LOG(INFO) << "Sending screen list to service";
    sendMessage();
}

// Sends the description of a frame, not its pixels: those stay in shared memory, and the message
// carries the block's id, the frame size and the changed rectangles. Frame and cursor are
// independent, so a message may hold either or both.
void DesktopSessionAgent::onScreenCaptured(const base::Frame* frame,
                                           const base::MouseCursor* mouse_cursor)
{
    outgoing_message_->Clear();
    proto::internal::ScreenCaptured* screen_captured = nullptr;

    // A frame whose updated region is empty counts as no frame, so a still picture causes no
    // traffic.
    if (frame && !frame->constUpdatedRegion().isEmpty())
    {
        const base::SharedMemoryBase* shared_memory = frame->sharedMemory();
        if (!shared_memory)
        {
            LOG(ERROR) << "Unable to get shared memory";
            return;
        }

        // Refreshed with each changed frame, before the service hears of it, so that the injector
        // works with the offset and size of the screen now being captured.
        if (input_injector_)
        {
            input_injector_->setScreenOffset(frame->topLeft());
            input_injector_->setScreenSize(frame->size());
        }

        screen_captured = outgoing_message_->mutable_screen_captured();
        proto::internal::DesktopFrame* desktop_frame = screen_captured->mutable_frame();
        desktop_frame->set_capturer_type(static_cast<uint32_t>(frame->capturerType()));
        desktop_frame->set_shared_buffer_id(shared_memory->id());
        desktop_frame->set_width(frame->size().width());
        desktop_frame->set_height(frame->size().height());

        for (base::Region::Iterator it(frame->constUpdatedRegion()); !it.isAtEnd(); it.advance())
        {
            const base::Rect rect = it.rect();
            proto::Rect* dirty_rect = desktop_frame->add_dirty_rect();
            dirty_rect->set_x(rect.x());
            dirty_rect->set_y(rect.y());
            dirty_rect->set_width(rect.width());
            dirty_rect->set_height(rect.height());
        }
    }

    if (mouse_cursor)
    {
        // A new cursor shape over an unchanged screen still needs the enclosing message; its frame
        // field then stays unset.
        if (!screen_captured)
            screen_captured = outgoing_message_->mutable_screen_captured();

        proto::internal::MouseCursor* cursor = screen_captured->mutable_mouse_cursor();
        cursor->set_width(mouse_cursor->width());
        cursor->set_height(mouse_cursor->height());
        cursor->set_hotspot_x(mouse_cursor->hotSpot().x());
        cursor->set_hotspot_y(mouse_cursor->hotSpot().y());
        cursor->set_dpi_x(mouse_cursor->constDpi().x());
        cursor->set_dpi_y(mouse_cursor->constDpi().y());
        // Unlike the frame, the cursor image is copied into the message itself, so |mouse_cursor|
        // need not outlive this call.
        cursor->set_data(mouse_cursor->constImage().data(), mouse_cursor->constImage().size());
    }

    if (!screen_captured)
    {
        // Nothing new: look again after the current interval without waiting for the service.
        if (capture_scheduler_)
            captureEnd(update_interval_);
        return;
    }

    sendMessage();
}

void DesktopSessionAgent::onCursorPositionChanged(const base::Point& position)
{
    outgoing_message_->Clear();
    proto::CursorPosition* cursor_position = outgoing_message_->mutable_cursor_position();
    cursor_position->set_x(position.x());
    cursor_position->set_y(position.y());
    sendMessage();
}

// Runs on the UI thread before its loop starts, which makes that thread the owner of the window
// and the receiver of its messages.
void DesktopSessionAgent::onBeforeThreadRunning()
{
    LOG(INFO) << "UI thread starting";

    message_window_ = std::make_unique<base::win::MessageWindow>();
    const bool created = message_window_->create(
        [](base::win::UINT message, base::win::WPARAM, base::win::LPARAM,
           base::win::LRESULT& result)
        {
            // Returning true marks the message as handled with the given |result|; false leaves it
            // to default processing. A result of 1 for WM_QUERYENDSESSION agrees to the end of the
            // session.
            switch (message)
            {
                case base::win::WM_QUERYENDSESSION:
                    LOG(INFO) << "WM_QUERYENDSESSION received";
                    result = 1;
                    return true;

                case base::win::WM_ENDSESSION:
                    LOG(INFO) << "WM_ENDSESSION received";
                    result = 0;
                    return true;

                default:
                    return false;
            }
        });

    // Not fatal: the agent goes on without the window, and only the end-of-session messages are no
    // longer seen.
    if (!created)
    {
        LOG(ERROR) << "Couldn't create window.";
        message_window_.reset();
    }
}

void DesktopSessionAgent::onAfterThreadRunning()
{
    LOG(INFO) << "UI thread stopping";
    // The window belongs to this thread.
    message_window_.reset();
}

void DesktopSessionAgent::onClipboardEvent(const proto::ClipboardEvent& event)
{
    outgoing_message_->Clear();
    outgoing_message_->mutable_clipboard_event()->CopyFrom(event);
    sendMessage();
}

// Builds or tears down what a session needs. Creation follows dependency order: the shared memory
// factory exists before the capturer receives a bare pointer to it, and on the way down the
// capturer goes first.
void DesktopSessionAgent::setEnabled(bool enable)
{
    LOG(INFO) << "Enable session: " << enable;

    // Repeated calls change nothing. A DISABLE command followed by a disconnect therefore locks
    // the computer or clears the clipboard once, not twice.
    if (enable == is_session_enabled_)
    {
        LOG(INFO) << "Session already " << (enable ? "enabled" : "disabled");
        return;
    }

    is_session_enabled_ = enable;

    if (enable)
    {
        input_injector_ = std::make_unique<InputInjectorWin>();

        clipboard_monitor_ = std::make_unique<common::ClipboardMonitor>();
        clipboard_monitor_->start(task_runner_, this);

        shared_memory_factory_ = std::make_unique<base::SharedMemoryFactory>(this);
        capture_scheduler_ = std::make_unique<base::CaptureScheduler>(kDefaultUpdateInterval);
        // Back to the default, so that an interval requested in an earlier session does not carry
        // over.
        update_interval_ = kDefaultUpdateInterval;

        screen_capturer_ = std::make_unique<base::ScreenCapturerWrapper>(
            static_cast<base::ScreenCapturer::Type>(preferred_video_capturer_), this);
        screen_capturer_->setSharedMemoryFactory(shared_memory_factory_.get());

        updateAudioCapture();

        LOG(INFO) << "Session successfully enabled";

        // The first capture starts at once, without a request from the service.
        capture_forced_ = true;
        scheduleCapture(std::chrono::milliseconds(0));
        return;
    }

    // Has to come before clipboard_monitor_ is reset below, since the monitor does the clearing.
    if (clear_clipboard_)
    {
        if (clipboard_monitor_)
        {
            LOG(INFO) << "Clearing clipboard";
            clipboard_monitor_->clearClipboard();
        }
        else
        {
            LOG(WARNING) << "Clipboard monitor not present";
        }
        clear_clipboard_ = false;
    }

    // The timer and the watch stop before the capturer goes: both lead to captureBegin(), and the
    // watch refers to the capturer's connection.
    capture_timer_->stop();
    stopWaitingForChange();
    change_watch_.reset();
    // The next session starts silent unless a new configuration asks for sound.
    audio_wanted_ = false;
    input_injector_.reset();
    capture_scheduler_.reset();
    screen_capturer_.reset();
    shared_memory_factory_.reset();
    clipboard_monitor_.reset();
    audio_capturer_.reset();

    if (lock_at_disconnect_)
    {
        LOG(INFO) << "Enabled locking of user session when disconnected";
        base::PowerController::lock();
        lock_at_disconnect_ = false;
    }

    LOG(INFO) << "Session successfully disabled";
}

// Timer callback that takes one frame, or waits when the capturer has nothing to report. The
// result comes back through onScreenCaptured().
void DesktopSessionAgent::captureBegin()
{
    if (!capture_scheduler_ || !screen_capturer_)
        return;

    // Where the screen reports its changes, an unchanged screen costs no capture at all.
    if (!capture_forced_ && !screen_capturer_->changePending())
    {
        // No capture has begun on this path, so captureEnd() is not due. onChangeReported() will
        // schedule this method again.
        waitForChange(screen_capturer_->changeDescriptor());
        return;
    }
    capture_forced_ = false;
    stopWaitingForChange();

    // Taken at the start of the capture, not its end, so that the time spent capturing counts
    // towards the interval in onChangeReported().
    last_capture_time_ = std::chrono::steady_clock::now();
    if (capture_observer_)
        capture_observer_(last_capture_time_);
    capture_scheduler_->beginCapture();
    screen_capturer_->captureFrame();
}

// Closes the current capture and arms the next one. It is reached from the service's request and,
// for a capture with nothing new, straight from onScreenCaptured().
void DesktopSessionAgent::captureEnd(const std::chrono::milliseconds& update_interval)
{
    // A request that crossed the end of the session on its way finds capture stopped.
    if (!capture_scheduler_)
        return;

    capture_scheduler_->endCapture();

    // Zero asks for a picture now, changed or not, so the change check is bypassed.
    // update_interval_ is left as it was: storing 0 would make the fallback in waitForChange()
    // capture without a pause.
    if (update_interval.count() == 0)
    {
        capture_forced_ = true;
        scheduleCapture(std::chrono::milliseconds(0));
        return;
    }

    update_interval_ = update_interval;
    // The scheduler gets the new interval before it is asked for the delay, so the request already
    // governs the next capture.
    capture_scheduler_->setUpdateInterval(update_interval);
    scheduleCapture(capture_scheduler_->nextCaptureDelay());
}

void DesktopSessionAgent::scheduleCapture(const std::chrono::milliseconds& delay)
{
    // Re-arming replaces the pending capture: there is only ever one chain.
    capture_timer_->start(delay, [this]() { captureBegin(); });
}

// Parks the capture chain until |descriptor| becomes readable. A negative descriptor, a loop that
// is not asio's or a failed duplication turns this into timed captures at update_interval_.
void DesktopSessionAgent::waitForChange(int descriptor)
{
    base::MessageLoop* loop = nullptr;
    if (descriptor >= 0)
        loop = base::MessageLoop::current();
    if (!loop || loop->type() != base::MessageLoop::TYPE_ASIO)
    {
        // Nothing to wait on: look again after the interval.
        capture_forced_ = true;
        // The forced flag matters here: without it captureBegin() could find no pending change and
        // return to this point after each interval, never taking a frame.
        scheduleCapture(update_interval_);
        return;
    }

    // A wait on this descriptor is already in place; a second one would only produce a duplicate
    // report.
    if (waiting_for_change_ && change_watch_ && change_watch_->watched == descriptor)
        return;
    stopWaitingForChange();

    if (!change_watch_ || change_watch_->watched != descriptor)
    {
        change_watch_.reset();
        // The stream descriptor closes what it holds, so it gets a duplicate and the capturer's
        // connection survives the watch. Close-on-exec keeps the duplicate out of programs started
        // from this process.
        const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
        {
            PLOG(ERROR) << "The capture connection cannot be watched";
            capture_forced_ = true;
            scheduleCapture(update_interval_);
            return;
        }
        change_watch_ =
            std::make_unique<ChangeWatch>(loop->pumpAsio()->ioContext(), descriptor, copy);
    }

    waiting_for_change_ = true;
    // Example: the first wait is number 1; stopping it raises the counter to 2, and the next wait
    // takes 3. A late report carrying 1 matches neither and is ignored.
    const uint64_t wait_number = ++change_watch_->wait_number;
    // Waits for readability without reading, so the data stays in the connection for the capturer.
    // The weak pointer lets the handler detect a destroyed watch before it touches |this|.
    change_watch_->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
        [this, alive = std::weak_ptr<bool>(change_watch_->alive), wait_number](
            const std::error_code& error_code)
    {
        // Given up (the watch or the agent is gone, or the wait was stopped): nothing of the
        // agent is touched.
        if (error_code == asio::error::operation_aborted || alive.expired())
            return;
        if (!waiting_for_change_ || !change_watch_ || change_watch_->wait_number != wait_number)
            return;
        // A failed wait is logged and then handled like a change, which keeps the chain moving
        // instead of leaving it parked for good.
        if (error_code)
            LOG(ERROR) << "Watching the capture connection failed: " << error_code.message();
        onChangeReported();
    });
}

// Does not set capture_forced_: captureBegin() asks the capturer again, so a readable connection
// that brought no screen change leads to another wait, not to a needless capture.
void DesktopSessionAgent::onChangeReported()
{
    waiting_for_change_ = false;
    if (!capture_scheduler_)
        return;

    // At once when an interval has passed since the last capture began, else when it has.
    const auto earliest = last_capture_time_ + update_interval_;
    const auto now = std::chrono::steady_clock::now();
    // With a 40 ms interval and a capture begun at 100 ms, a report at 115 ms gives a delay of 25
    // ms, and one at 150 ms gives 0.
    std::chrono::milliseconds delay(0);
    // Rounded up, because cutting 0.3 ms down to 0 would start the capture before the interval is
    // over.
    if (earliest > now)
        delay = std::chrono::ceil<std::chrono::milliseconds>(earliest - now);
    scheduleCapture(delay);
}

// Called after commands that may have used the capture connection. The wait left in the descriptor
// is not cancelled here: its report finds waiting_for_change_ false or a newer wait number and is
// ignored.
void DesktopSessionAgent::checkChangeRead()
{
    // Appearance and resolution changes use the capture connection too: a reply they waited for
    // may have read the report the wait is for.
    if (waiting_for_change_ && screen_capturer_ && screen_capturer_->changePending())
        onChangeReported();
}

// Gives up the current wait but keeps the watch, so the next wait on the same descriptor can reuse
// it.
void DesktopSessionAgent::stopWaitingForChange()
{
    if (!waiting_for_change_)
        return;
    waiting_for_change_ = false;
    if (change_watch_)
    {
        // Cancelling alone is not enough: a handler already queued with success still runs, and
        // the raised number makes it return early.
        ++change_watch_->wait_number;
        // This overload reports failure through the argument instead of throwing; there is nothing
        // to do about a failed cancel.
        std::error_code ignored;
        change_watch_->descriptor.cancel(ignored);
    }
}

// Brings the capturer in line with three conditions: session enabled, sound wanted, channel
// present. It compares the wish with what exists, so calling it again without a change neither
// restarts nor interrupts the sound.
void DesktopSessionAgent::updateAudioCapture()
{
    const bool wanted = is_session_enabled_ && audio_wanted_ && channel_;
    if (wanted && !audio_capturer_)
    {
        LOG(INFO) << "A client wants sound: audio capture starts";
        // Audio packets go out through the channel's proxy and do not pass through
        // outgoing_message_.
        audio_capturer_ = std::make_unique<base::AudioCapturerWrapper>(channel_->channelProxy());
        audio_capturer_->start();
    }
    else if (!wanted && audio_capturer_)
    {
        LOG(INFO) << "No client wants sound: audio capture stops";
        audio_capturer_.reset();
    }
}

// Sends whatever outgoing_message_ holds, so callers clear and fill it first. Without a channel
// the message is dropped silently.
void DesktopSessionAgent::sendMessage()
{
    if (channel_)
        channel_->send(base::serialize(*outgoing_message_));
}

} // namespace host
