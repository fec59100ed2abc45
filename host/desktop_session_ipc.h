#ifndef HOST_DESKTOP_SESSION_IPC_H
#define HOST_DESKTOP_SESSION_IPC_H

#include "base/files/scoped_fd.h"
#include "base/ipc/ipc_channel.h"
#include "host/desktop_session.h"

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
    void sendNextScreenCapture(uint32_t update_interval);
    void sendMessage();

    std::unique_ptr<base::IpcChannel> channel_;
    std::map<int, std::unique_ptr<SharedBuffer>> shared_buffers_;
    std::unique_ptr<base::Frame> last_frame_;
    std::unique_ptr<base::MouseCursor> last_mouse_cursor_;
    std::unique_ptr<proto::ScreenList> last_screen_list_;
    Delegate* delegate_;

    std::unique_ptr<proto::internal::ServiceToDesktop> outgoing_message_;
    std::unique_ptr<proto::internal::DesktopToService> incoming_message_;
};

} // namespace host

#endif // HOST_DESKTOP_SESSION_IPC_H
