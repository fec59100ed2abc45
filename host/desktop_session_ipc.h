#ifndef HOST_DESKTOP_SESSION_IPC_H
#define HOST_DESKTOP_SESSION_IPC_H

#include "base/files/scoped_fd.h"
#include "base/ipc/ipc_channel.h"
#include "host/desktop_session.h"

#include <cstdint>
#include <map>
#include <memory>

namespace base {
class SharedMemory;
} // namespace base

namespace proto {
class ScreenList;
namespace internal {
class DesktopToService;
class ScreenCaptured;
class ServiceToDesktop;
} // namespace internal
} // namespace proto

namespace host {

// The service end of the link to a session's desktop agent. The agent captures into shared
// buffers that it announces; every buffer is mapped once, read-only, and frames are read in place.
// Everything the agent announces (sizes, rectangles, cursor images) is checked against what was
// actually mapped or received before it is used. Service thread only.
class DesktopSessionIpc final
    : public DesktopSession,
      public base::IpcChannel::Listener
{
public:
    static constexpr uint32_t kUpdateInterval = 40;

    // What an agent may hold in shared buffers: a few dozen, of at most two frames of its
    // whole desktop together plus a cursor. The desktop is taken from the agent's last screen
    // list, as at least kMinDesktop. An agent that announces more is dropped.
    static constexpr size_t kMaxSharedBuffers = 32;
    static constexpr int kMinDesktopWidth = 7680;
    static constexpr int kMinDesktopHeight = 4320;
    // The largest desktop served on each side, whatever the agent says (the largest screen X
    // servers make on today's drivers): an agent announcing screens beyond it is dropped, and
    // frames beyond it are refused, so no buffer or copy of gigabytes is ever made for one.
    static constexpr int kMaxDesktopSide = 16384;
    static constexpr uint64_t kCursorBytes = 256 * 256 * 4;

    // The most bytes of shared buffers the agent may hold with |screen_list| (or none).
    static uint64_t sharedBufferBudget(const proto::ScreenList* screen_list);

    DesktopSessionIpc(std::unique_ptr<base::IpcChannel> channel, Delegate* delegate);
    ~DesktopSessionIpc() final;

    DesktopSessionIpc(const DesktopSessionIpc&) = delete;
    DesktopSessionIpc& operator=(const DesktopSessionIpc&) = delete;

    // DesktopSession implementation.
    void start() final;
    void stop() final;
    void control(Control action) final;
    void configure(const Config& config) final;
    void selectScreen(const proto::Screen& screen) final;
    void captureScreen() final;
    void repeatCapture() final;
    void injectKeyEvent(const proto::KeyEvent& event) final;
    void injectTextEvent(const proto::TextEvent& event) final;
    void injectMouseEvent(const proto::MouseEvent& event) final;
    void injectClipboardEvent(const proto::ClipboardEvent& event) final;

    class SharedBuffer;

protected:
    // base::IpcChannel::Listener implementation.
    void onDisconnected() final;
    void onMessageReceived(const base::ByteArray& buffer) final;

private:
    void onScreenCaptured(const proto::internal::ScreenCaptured& screen_captured);
    // |handle| is the block's descriptor that came with the announcement.
    void onCreateSharedBuffer(int shared_buffer_id, base::ScopedFd handle);
    void onReleaseSharedBuffer(int shared_buffer_id);
    // Ends the link to a misbehaving agent; the service goes on without it.
    void dropAgent(const char* reason);
    void sendNextScreenCapture(uint32_t update_interval);
    void sendMessage();

    std::unique_ptr<base::IpcChannel> channel_;
    std::map<int, std::unique_ptr<SharedBuffer>> shared_buffers_;
    uint64_t shared_bytes_ = 0;
    bool dropped_ = false;
    std::unique_ptr<base::Frame> last_frame_;
    std::unique_ptr<base::MouseCursor> last_mouse_cursor_;
    std::unique_ptr<proto::ScreenList> last_screen_list_;
    Delegate* delegate_;

    std::unique_ptr<proto::internal::ServiceToDesktop> outgoing_message_;
    std::unique_ptr<proto::internal::DesktopToService> incoming_message_;
};

} // namespace host

#endif // HOST_DESKTOP_SESSION_IPC_H
