#ifndef CLIENT_CLIENT_DESKTOP_H
#define CLIENT_CLIENT_DESKTOP_H

#include "client/client.h"
#include "client/desktop_control.h"
#include "client/input_event_filter.h"
#include "client/session_statistics.h"
#include "common/clipboard/clipboard.h"

#include <memory>

namespace base {
class AudioDecoder;
class AudioPlayer;
class CursorDecoder;
class Frame;
class VideoDecoder;
class WaitableTimer;
class WebmFileWriter;
class WebmVideoEncoder;
} // namespace base

namespace common {
class ClipboardMonitor;
} // namespace common

namespace client {

class DesktopControlProxy;
class DesktopWindowProxy;

// The session core of desktop manage and desktop view sessions, on the IO thread: negotiates the
// configuration, decodes the host's video, cursor and sound for the window, sends the user's
// input, and records the session to WebM files while the user wants it.
//
//   auto core = std::make_unique<ClientDesktop>(io_task_runner);
//   core->setDesktopWindow(std::make_shared<DesktopWindowProxy>(ui_task_runner, window));
//   // then through ClientProxy; the window's showWindow() receives the DesktopControlProxy.
class ClientDesktop final
    : public Client,
      public DesktopControl,
      public common::Clipboard::Delegate
{
public:
    // How often a running recording samples the desktop frame.
    static constexpr std::chrono::milliseconds kRecordingInterval{ 60 };

    explicit ClientDesktop(std::shared_ptr<base::TaskRunner> io_task_runner);
    ~ClientDesktop() final;

    // Before the session starts.
    void setDesktopWindow(std::shared_ptr<DesktopWindowProxy> desktop_window_proxy);

    // DesktopControl implementation.
    void setDesktopConfig(const proto::DesktopConfig& config) final;
    void setCurrentScreen(const proto::Screen& screen) final;
    void setPreferredSize(int32_t width, int32_t height) final;
    void setVideoRecording(bool enable, const std::filesystem::path& file_path) final;
    void onKeyEvent(const proto::KeyEvent& event) final;
    void onTextEvent(const proto::TextEvent& event) final;
    void onMouseEvent(const proto::MouseEvent& event) final;
    void onPowerControl(proto::PowerControl::Action action) final;
    void onRemoteUpdate() final;
    void onSystemInfoRequest(const proto::system_info::SystemInfoRequest& request) final;
    void onMetricsRequest() final;

    const proto::DesktopConfig& desktopConfig() const { return desktop_config_; }

protected:
    // Client implementation.
    void onSessionStarted(const base::Version& peer_version) final;

    // base::NetworkChannel::Listener implementation.
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onMessageWritten(size_t pending) final {}

    // common::Clipboard::Delegate implementation: a change of the local clipboard.
    void onClipboardEvent(const proto::ClipboardEvent& event) final;

private:
    void readConfigRequest(const proto::DesktopConfigRequest& config_request);
    void readVideoPacket(const proto::VideoPacket& packet);
    void readAudioPacket(const proto::AudioPacket& packet);
    void readCursorShape(const proto::CursorShape& cursor_shape);
    void readClipboardEvent(const proto::ClipboardEvent& event);
    void readExtension(const proto::DesktopExtension& extension);

    void sendOutgoingMessage();
    void sendExtension(const std::string& name, const std::string& data = std::string());
    void sendVideoRecordingState(bool started);

    void onRecordingTimer();
    // Ends a recording whose files cannot be written and tells the window and the host.
    void checkRecordingError();
    void stopRecording();

    bool started_ = false;
    std::shared_ptr<DesktopControlProxy> desktop_control_proxy_;
    std::shared_ptr<DesktopWindowProxy> desktop_window_proxy_;
    std::shared_ptr<base::Frame> desktop_frame_;
    proto::DesktopConfig desktop_config_;
    std::unique_ptr<proto::HostToClient> incoming_message_;
    std::unique_ptr<proto::ClientToHost> outgoing_message_;
    proto::VideoEncoding video_encoding_ = proto::VIDEO_ENCODING_UNKNOWN;
    proto::AudioEncoding audio_encoding_ = proto::AUDIO_ENCODING_UNKNOWN;
    std::unique_ptr<base::VideoDecoder> video_decoder_;
    std::unique_ptr<base::CursorDecoder> cursor_decoder_;
    std::unique_ptr<base::AudioDecoder> audio_decoder_;
    std::unique_ptr<base::AudioPlayer> audio_player_;
    std::unique_ptr<common::ClipboardMonitor> clipboard_monitor_;
    InputEventFilter input_event_filter_;
    std::unique_ptr<base::WaitableTimer> recording_timer_;
    std::unique_ptr<base::WebmVideoEncoder> webm_video_encoder_;
    std::unique_ptr<base::WebmFileWriter> webm_file_writer_;
    SessionStatistics statistics_;
};

} // namespace client

#endif // CLIENT_CLIENT_DESKTOP_H
