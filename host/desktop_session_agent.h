#ifndef HOST_DESKTOP_SESSION_AGENT_H
#define HOST_DESKTOP_SESSION_AGENT_H

#include "base/desktop/screen_capturer_wrapper.h"
#include "base/desktop/shared_memory_factory.h"
#include "base/ipc/ipc_channel.h"
#include "base/memory/local_memory.h"
#include "base/threading/thread.h"
#include "base/waitable_timer.h"
#include "common/clipboard/clipboard.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace base {
class AudioCapturerWrapper;
class CaptureScheduler;
class TaskRunner;
namespace win {
class MessageWindow;
} // namespace win
} // namespace base

namespace common {
class ClipboardMonitor;
} // namespace common

namespace proto::internal {
class DesktopToService;
class ServiceToDesktop;
} // namespace proto::internal

namespace host {

class InputInjector;

// The agent end of the service-agent link, in the user's session: captures the screen into
// announced shared buffers at the service's pace, reports screens, cursor, clipboard and audio,
// and injects input while the service keeps the session enabled. Lives on the main thread,
// whose loop it ends when its channel closes.
class DesktopSessionAgent final
    : public base::enable_local_shared_from_this<DesktopSessionAgent>,
      public base::IpcChannel::Listener,
      public base::SharedMemoryFactory::Delegate,
      public base::ScreenCapturerWrapper::Delegate,
      public base::Thread::Delegate,
      public common::Clipboard::Delegate
{
public:
    explicit DesktopSessionAgent(std::shared_ptr<base::TaskRunner> task_runner);
    ~DesktopSessionAgent() final;

    DesktopSessionAgent(const DesktopSessionAgent&) = delete;
    DesktopSessionAgent& operator=(const DesktopSessionAgent&) = delete;

    // The capturer the host's settings ask for (0 lets capture choose); the service, which may
    // read them, hands it over. Set before the session is enabled.
    void setPreferredVideoCapturer(uint32_t type);
    // |secret| is the one-time secret the service started us with; it goes first on the channel.
    void start(std::u16string_view channel_id, base::ByteArray secret);
    // Puts the desktop back and ends the loop, as when the service goes.
    void quit();
    // Puts the desktop's own settings back while the session goes on (before it is ended).
    void restoreDesktopSettings();

    // Test seams: called with the time each capture begins; whether capture waits for the screen
    // to report a change; whether audio is being captured.
    using CaptureObserver = std::function<void(std::chrono::steady_clock::time_point)>;
    void setCaptureObserverForTesting(CaptureObserver observer)
    {
        capture_observer_ = std::move(observer);
    }
    bool isWaitingForChangeForTesting() const { return waiting_for_change_; }
    bool isCapturingAudioForTesting() const { return audio_capturer_ != nullptr; }

protected:
    // base::IpcChannel::Listener implementation.
    void onDisconnected() final;
    void onMessageReceived(const base::ByteArray& buffer) final;

    // base::SharedMemoryFactory::Delegate implementation.
    void onSharedMemoryCreate(int id, base::SharedMemoryBase::Handle handle) final;
    void onSharedMemoryDestroy(int id) final;

    // base::ScreenCapturerWrapper::Delegate implementation.
    void onScreenListChanged(const base::ScreenCapturer::ScreenList& list,
                             base::ScreenCapturer::ScreenId current) final;
    void onScreenCaptured(const base::Frame* frame, const base::MouseCursor* mouse_cursor) final;
    void onCursorPositionChanged(const base::Point& position) final;

    // base::Thread::Delegate implementation, on the UI thread.
    void onBeforeThreadRunning() final;
    void onAfterThreadRunning() final;

    // common::Clipboard::Delegate implementation.
    void onClipboardEvent(const proto::ClipboardEvent& event) final;

private:
    void setEnabled(bool enable);
    void captureBegin();
    void captureEnd(const std::chrono::milliseconds& update_interval);
    void scheduleCapture(const std::chrono::milliseconds& delay);
    // Once nothing changed since the last capture: the next one waits until the capture
    // connection brings something, and then comes at once if an interval has passed.
    void waitForChange(int descriptor);
    void onChangeReported();
    void checkChangeRead();
    void stopWaitingForChange();
    // Audio is captured while the session is enabled and a client wants sound.
    void updateAudioCapture();
    void sendMessage();

    std::shared_ptr<base::TaskRunner> task_runner_;
    bool is_session_enabled_ = false;

    std::unique_ptr<base::Thread> ui_thread_;
    std::unique_ptr<base::win::MessageWindow> message_window_;
    std::unique_ptr<base::IpcChannel> channel_;

    std::unique_ptr<common::ClipboardMonitor> clipboard_monitor_;
    std::unique_ptr<InputInjector> input_injector_;
    std::unique_ptr<base::SharedMemoryFactory> shared_memory_factory_;
    std::unique_ptr<base::CaptureScheduler> capture_scheduler_;
    std::unique_ptr<base::ScreenCapturerWrapper> screen_capturer_;
    std::unique_ptr<base::AudioCapturerWrapper> audio_capturer_;
    bool audio_wanted_ = false;

    // The one pending capture: every enable and every request re-arms it, so the chains of
    // requests never multiply.
    std::unique_ptr<base::WaitableTimer> capture_timer_;

    // Captures never begin closer than the interval; one that the service asks for at once, and
    // the first, happen whether or not anything was reported.
    std::chrono::steady_clock::time_point last_capture_time_;
    bool capture_forced_ = false;
    struct ChangeWatch;
    std::unique_ptr<ChangeWatch> change_watch_;
    bool waiting_for_change_ = false;
    CaptureObserver capture_observer_;

    std::chrono::milliseconds update_interval_{ 40 };
    uint32_t preferred_video_capturer_ = 0;
    bool lock_at_disconnect_ = false;
    bool clear_clipboard_ = false;

    std::unique_ptr<proto::internal::ServiceToDesktop> incoming_message_;
    std::unique_ptr<proto::internal::DesktopToService> outgoing_message_;
};

} // namespace host

#endif // HOST_DESKTOP_SESSION_AGENT_H
