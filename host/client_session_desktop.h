#ifndef HOST_CLIENT_SESSION_DESKTOP_H
#define HOST_CLIENT_SESSION_DESKTOP_H

#include "base/desktop/geometry.h"
#include "base/memory/local_memory.h"
#include "host/client_session.h"
#include "host/desktop_session.h"
#include "proto/desktop_session.pb.h"

#include <memory>

namespace base {
class AudioEncoder;
class CursorEncoder;
class Frame;
class MouseCursor;
class ScaleReducer;
class VideoEncoder;
} // namespace base

namespace proto {
class DesktopExtension;
class ScreenList;
} // namespace proto

namespace host {

class DesktopSessionProxy;

// Serves a desktop-manage or desktop-view client: applies its configuration, encodes every
// frame, cursor and audio packet of the shared desktop for it alone, and passes its input and
// extensions on to the desktop through the user session's proxy.
class ClientSessionDesktop final : public ClientSession
{
public:
    ClientSessionDesktop(uint32_t session_type, std::unique_ptr<base::NetworkChannel> channel);
    ~ClientSessionDesktop() final;

    void setDesktopSessionProxy(base::local_shared_ptr<DesktopSessionProxy> proxy);

    // |frame| and |cursor| may be null. The frame's updated region must lie inside it.
    void encodeScreen(base::Frame* frame, const base::MouseCursor* cursor);
    void encodeAudio(const proto::AudioPacket& audio_packet);
    void setCursorPosition(const proto::CursorPosition& cursor_position);
    void setScreenList(const proto::ScreenList& list);
    void injectClipboardEvent(const proto::ClipboardEvent& event);

    const DesktopSession::Config& desktopConfig() const { return desktop_session_config_; }

    static const char* capturerTypeToString(uint32_t type);

protected:
    void onStarted() final;
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onMessageWritten(size_t pending) final {}

private:
    bool isManage() const;
    bool mayReadSystemInfo() const;
    std::string extensions() const;

    void readConfig(const proto::DesktopConfig& config);
    void readMouseEvent(const proto::MouseEvent& event);
    void readExtension(const proto::DesktopExtension& extension);
    void readSelectScreenExtension(const std::string& data);
    void readPreferredSizeExtension(const std::string& data);
    void readPowerControlExtension(const std::string& data);
    void readRemoteUpdateExtension(const std::string& data);
    void readSystemInfoExtension(const std::string& data);
    void readVideoRecordingExtension(const std::string& data);

    base::local_shared_ptr<DesktopSessionProxy> desktop_session_proxy_;
    std::unique_ptr<base::ScaleReducer> scale_reducer_;
    std::unique_ptr<base::VideoEncoder> video_encoder_;
    std::unique_ptr<base::CursorEncoder> cursor_encoder_;
    std::unique_ptr<base::AudioEncoder> audio_encoder_;
    DesktopSession::Config desktop_session_config_;
    base::Size source_size_;
    base::Size preferred_size_;
    proto::ClientToHost incoming_message_;
    proto::HostToClient outgoing_message_;
};

} // namespace host

#endif // HOST_CLIENT_SESSION_DESKTOP_H
