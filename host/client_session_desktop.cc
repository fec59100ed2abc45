#include "host/client_session_desktop.h"

#include "host/updater_launcher.h"

#include "base/audio/audio_encoder_opus.h"
#include "base/codec/cursor_encoder.h"
#include "base/codec/scale_reducer.h"
#include "base/codec/video_encoder_vpx.h"
#include "base/codec/video_encoder_zstd.h"
#include "base/desktop/frame.h"
#include "base/desktop/pixel_format.h"
#include "base/logging.h"
#include "base/power_controller.h"
#include "base/win/safe_mode_util.h"
#include "host/desktop_session_proxy.h"
#include "host/system_info/system_info.h"
#include "proto/common.pb.h"
#include "proto/desktop_extensions.pb.h"
#include "proto/system_info.pb.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace host {

namespace {

constexpr char kSelectScreenExtension[] = "select_screen";
constexpr char kPreferredSizeExtension[] = "preferred_size";
constexpr char kPowerControlExtension[] = "power_control";
constexpr char kRemoteUpdateExtension[] = "remote_update";
constexpr char kSystemInfoExtension[] = "system_info";
constexpr char kVideoRecordingExtension[] = "video_recording";

constexpr uint32_t kSupportedVideoEncodings =
    proto::VIDEO_ENCODING_ZSTD | proto::VIDEO_ENCODING_VP8 | proto::VIDEO_ENCODING_VP9;
constexpr uint32_t kSupportedAudioEncodings = 3;

constexpr int kMinZstdLevel = 1;
constexpr int kMaxZstdLevel = 22;
constexpr int32_t kMaxPreferredSize = 32767;

constexpr char16_t kServiceName[] = u"ravlin-host-service";

// A client coordinate back to a screen coordinate: |value| * 100 / |scale| in double, so that no
// product overflows, truncated towards zero and kept within the 32-bit range.
int32_t unscale(int32_t value, double scale)
{
    const double result = std::trunc(static_cast<double>(value) * 100.0 / scale);
    return static_cast<int32_t>(std::clamp(result,
        static_cast<double>(std::numeric_limits<int32_t>::min()),
        static_cast<double>(std::numeric_limits<int32_t>::max())));
}

int32_t scale(int32_t value, double scale)
{
    const double result = std::trunc(static_cast<double>(value) * scale / 100.0);
    return static_cast<int32_t>(std::clamp(result,
        static_cast<double>(std::numeric_limits<int32_t>::min()),
        static_cast<double>(std::numeric_limits<int32_t>::max())));
}

template <class T>
bool parse(const std::string& data, T* message)
{
    return message->ParseFromString(data);
}

} // namespace

ClientSessionDesktop::ClientSessionDesktop(uint32_t session_type,
                                           std::unique_ptr<base::NetworkChannel> channel)
    : ClientSession(session_type, std::move(channel))
{
    LOG(INFO) << "Ctor";
    desktop_session_config_.disable_font_smoothing = true;
    desktop_session_config_.disable_wallpaper = true;
    desktop_session_config_.disable_effects = true;
    desktop_session_config_.block_input = false;
    desktop_session_config_.lock_at_disconnect = false;
    desktop_session_config_.clear_clipboard = true;
    desktop_session_config_.cursor_position = false;
}

ClientSessionDesktop::~ClientSessionDesktop()
{
    LOG(INFO) << "Dtor";
}

void ClientSessionDesktop::setDesktopSessionProxy(
    base::local_shared_ptr<DesktopSessionProxy> proxy)
{
    desktop_session_proxy_ = std::move(proxy);
}

bool ClientSessionDesktop::isManage() const
{
    return sessionType() == proto::SESSION_TYPE_DESKTOP_MANAGE;
}

bool ClientSessionDesktop::mayReadSystemInfo() const
{
    // A view-only account must not read the computer's report through a desktop session.
    return (allowedSessions() & proto::SESSION_TYPE_SYSTEM_INFO) != 0;
}

std::string ClientSessionDesktop::extensions() const
{
    std::string result = isManage()
        ? "select_screen;preferred_size;power_control;remote_update"
        : "select_screen;preferred_size";
    if (mayReadSystemInfo())
        result += ";system_info";
    result += ";video_recording";
    return result;
}

void ClientSessionDesktop::onStarted()
{
    outgoing_message_.Clear();
    proto::DesktopConfigRequest* request = outgoing_message_.mutable_config_request();
    request->set_extensions(extensions());
    request->set_video_encodings(kSupportedVideoEncodings);
    request->set_audio_encodings(kSupportedAudioEncodings);

    LOG(INFO) << "Sending config request";
    LOG(INFO) << "Supported extensions: " << request->extensions();
    LOG(INFO) << "Supported video encodings: " << request->video_encodings();
    LOG(INFO) << "Supported audio encodings: " << request->audio_encodings();

    sendMessage(outgoing_message_);
}

void ClientSessionDesktop::onMessageReceived(const base::ByteArray& buffer)
{
    incoming_message_.Clear();
    if (!incoming_message_.ParseFromArray(buffer.data(), static_cast<int>(buffer.size())))
    {
        LOG(ERROR) << "Invalid message from client";
        return;
    }

    if (incoming_message_.has_mouse_event())
    {
        if (isManage() && scale_reducer_)
            readMouseEvent(incoming_message_.mouse_event());
    }
    else if (incoming_message_.has_key_event())
    {
        if (isManage() && desktop_session_proxy_)
            desktop_session_proxy_->injectKeyEvent(incoming_message_.key_event());
    }
    else if (incoming_message_.has_text_event())
    {
        if (isManage() && desktop_session_proxy_)
            desktop_session_proxy_->injectTextEvent(incoming_message_.text_event());
    }
    else if (incoming_message_.has_clipboard_event())
    {
        if (isManage() && desktop_session_proxy_)
            desktop_session_proxy_->injectClipboardEvent(incoming_message_.clipboard_event());
    }
    else if (incoming_message_.has_extension())
    {
        readExtension(incoming_message_.extension());
    }
    else if (incoming_message_.has_config())
    {
        readConfig(incoming_message_.config());
    }
    else
    {
        LOG(WARNING) << "Unhandled message from client";
    }
}

void ClientSessionDesktop::readMouseEvent(const proto::MouseEvent& event)
{
    const double scale_x = scale_reducer_->scaleX();
    const double scale_y = scale_reducer_->scaleY();

    // Until a frame was scaled the factors are unknown; a guess could click anywhere.
    if (scale_x <= 0 || scale_y <= 0 || !desktop_session_proxy_)
        return;

    proto::MouseEvent out;
    out.set_mask(event.mask());
    out.set_x(unscale(event.x(), scale_x));
    out.set_y(unscale(event.y(), scale_y));
    desktop_session_proxy_->injectMouseEvent(out);
}

void ClientSessionDesktop::readConfig(const proto::DesktopConfig& config)
{
    switch (config.video_encoding())
    {
        case proto::VIDEO_ENCODING_ZSTD:
        {
            const int level = std::clamp(static_cast<int32_t>(config.compress_ratio()),
                                         kMinZstdLevel, kMaxZstdLevel);
            const base::PixelFormat format = base::PixelFormat::fromProto(config.pixel_format());
            // The format comes from the client; a format that cannot be translated is refused
            // here instead of being used to size and fill the encoder's buffers.
            std::unique_ptr<base::VideoEncoderZstd> encoder =
                base::VideoEncoderZstd::create(format, level);
            if (!encoder)
            {
                LOG(WARNING) << "Invalid pixel format for ZSTD encoding";
                video_encoder_.reset();
            }
            else
            {
                video_encoder_ = std::move(encoder);
            }
        }
        break;

        case proto::VIDEO_ENCODING_VP8:
        case proto::VIDEO_ENCODING_VP9:
            video_encoder_ = std::make_unique<base::VideoEncoderVPX>(config.video_encoding());
            break;

        default:
            LOG(WARNING) << "Unsupported video encoding: " << config.video_encoding();
            break;
    }

    if (!video_encoder_)
    {
        LOG(ERROR) << "Video encoder not initialized!";
        return;
    }

    if (config.audio_encoding() == proto::AUDIO_ENCODING_OPUS)
    {
        audio_encoder_ = std::make_unique<base::AudioEncoderOpus>();
    }
    else
    {
        LOG(WARNING) << "Unsupported audio encoding: " << config.audio_encoding();
        audio_encoder_.reset();
    }

    cursor_encoder_.reset();
    if (config.flags() & proto::DesktopConfig::ENABLE_CURSOR_SHAPE)
        cursor_encoder_ = std::make_unique<base::CursorEncoder>();

    scale_reducer_ = std::make_unique<base::ScaleReducer>();

    const uint32_t flags = config.flags();
    desktop_session_config_.disable_font_smoothing =
        (flags & proto::DesktopConfig::DISABLE_FONT_SMOOTHING) != 0;
    desktop_session_config_.disable_wallpaper =
        (flags & proto::DesktopConfig::DISABLE_DESKTOP_WALLPAPER) != 0;
    desktop_session_config_.disable_effects =
        (flags & proto::DesktopConfig::DISABLE_DESKTOP_EFFECTS) != 0;
    desktop_session_config_.block_input =
        (flags & proto::DesktopConfig::BLOCK_REMOTE_INPUT) != 0;
    desktop_session_config_.lock_at_disconnect =
        (flags & proto::DesktopConfig::LOCK_AT_DISCONNECT) != 0;
    desktop_session_config_.clear_clipboard =
        (flags & proto::DesktopConfig::CLEAR_CLIPBOARD) != 0;
    desktop_session_config_.cursor_position =
        (flags & proto::DesktopConfig::CURSOR_POSITION) != 0;

    LOG(INFO) << "Client configuration changed";
    LOG(INFO) << "Video encoding: " << config.video_encoding();
    LOG(INFO) << "Enable cursor shape: " << (cursor_encoder_ ? 1 : 0);
    LOG(INFO) << "Disable font smoothing: " << desktop_session_config_.disable_font_smoothing;
    LOG(INFO) << "Disable desktop effects: " << desktop_session_config_.disable_effects;
    LOG(INFO) << "Disable desktop wallpaper: " << desktop_session_config_.disable_wallpaper;
    LOG(INFO) << "Block input: " << desktop_session_config_.block_input;
    LOG(INFO) << "Lock at disconnect: " << desktop_session_config_.lock_at_disconnect;
    LOG(INFO) << "Clear clipboard: " << desktop_session_config_.clear_clipboard;
    LOG(INFO) << "Cursor position: " << desktop_session_config_.cursor_position;

    if (delegate())
        delegate()->onClientSessionConfigured();
}

void ClientSessionDesktop::encodeScreen(base::Frame* frame, const base::MouseCursor* cursor)
{
    outgoing_message_.Clear();

    if (frame && video_encoder_)
    {
        if (frame->size() != source_size_)
        {
            source_size_ = frame->size();
            preferred_size_ = base::Size();
        }

        base::Size target_size = preferred_size_;
        if (target_size.width() > source_size_.width() ||
            target_size.height() > source_size_.height() ||
            target_size.width() <= 0 || target_size.height() <= 0)
        {
            target_size = source_size_;
        }

        const base::Frame* scaled_frame = scale_reducer_->scaleFrame(frame, target_size);
        if (!scaled_frame)
        {
            LOG(ERROR) << "No scaled frame";
            return;
        }

        proto::VideoPacket* packet = outgoing_message_.mutable_video_packet();
        video_encoder_->encode(scaled_frame, packet);

        if (packet->has_format())
        {
            proto::VideoPacketFormat* format = packet->mutable_format();
            format->set_capturer_type(static_cast<uint32_t>(frame->capturerType()));
            format->mutable_screen_size()->set_width(frame->size().width());
            format->mutable_screen_size()->set_height(frame->size().height());

            LOG(INFO) << "Video packet has format";
            LOG(INFO) << "Capturer type: " << capturerTypeToString(format->capturer_type());
            LOG(INFO) << "Screen size: " << frame->size().width() << "x"
                      << frame->size().height();
            LOG(INFO) << "Video size: " << format->video_rect().width() << "x"
                      << format->video_rect().height();
        }
    }

    if (cursor && cursor_encoder_)
    {
        if (!cursor_encoder_->encode(*cursor, outgoing_message_.mutable_cursor_shape()))
            outgoing_message_.clear_cursor_shape();
    }

    if (outgoing_message_.has_video_packet() || outgoing_message_.has_cursor_shape())
        sendMessage(outgoing_message_);
}

void ClientSessionDesktop::encodeAudio(const proto::AudioPacket& audio_packet)
{
    if (!audio_encoder_)
        return;

    outgoing_message_.Clear();
    if (audio_encoder_->encode(audio_packet, outgoing_message_.mutable_audio_packet()))
        sendMessage(outgoing_message_);
}

void ClientSessionDesktop::setCursorPosition(const proto::CursorPosition& cursor_position)
{
    if (!desktop_session_config_.cursor_position)
        return;

    const double scale_x = scale_reducer_ ? scale_reducer_->scaleX() : 0;
    const double scale_y = scale_reducer_ ? scale_reducer_->scaleY() : 0;
    // Nothing to place the cursor on before the first scaled frame.
    if (scale_x <= 0 || scale_y <= 0)
        return;

    outgoing_message_.Clear();
    proto::CursorPosition* position = outgoing_message_.mutable_cursor_position();
    position->set_x(scale(cursor_position.x(), scale_x));
    position->set_y(scale(cursor_position.y(), scale_y));
    sendMessage(outgoing_message_);
}

void ClientSessionDesktop::setScreenList(const proto::ScreenList& list)
{
    outgoing_message_.Clear();
    proto::DesktopExtension* extension = outgoing_message_.mutable_extension();
    extension->set_name(kSelectScreenExtension);
    extension->set_data(list.SerializeAsString());
    sendMessage(outgoing_message_);
}

void ClientSessionDesktop::injectClipboardEvent(const proto::ClipboardEvent& event)
{
    if (!isManage())
    {
        LOG(WARNING) << "Clipboard event can only be handled in a desktop manage session";
        return;
    }

    outgoing_message_.Clear();
    outgoing_message_.mutable_clipboard_event()->CopyFrom(event);
    sendMessage(outgoing_message_);
}

void ClientSessionDesktop::readExtension(const proto::DesktopExtension& extension)
{
    const std::string& name = extension.name();
    if (name == kSelectScreenExtension)
        readSelectScreenExtension(extension.data());
    else if (name == kPreferredSizeExtension)
        readPreferredSizeExtension(extension.data());
    else if (name == kPowerControlExtension)
        readPowerControlExtension(extension.data());
    else if (name == kRemoteUpdateExtension)
        readRemoteUpdateExtension(extension.data());
    else if (name == kSystemInfoExtension)
        readSystemInfoExtension(extension.data());
    else if (name == kVideoRecordingExtension)
        readVideoRecordingExtension(extension.data());
    else
        LOG(WARNING) << "Unknown extension: " << name;
}

void ClientSessionDesktop::readSelectScreenExtension(const std::string& data)
{
    LOG(INFO) << "Select screen request";

    proto::Screen screen;
    if (!parse(data, &screen))
    {
        LOG(ERROR) << "Unable to parse select screen extension data";
        return;
    }

    if (desktop_session_proxy_)
        desktop_session_proxy_->selectScreen(screen);
    preferred_size_ = base::Size();
}

void ClientSessionDesktop::readPreferredSizeExtension(const std::string& data)
{
    proto::PreferredSize preferred_size;
    if (!parse(data, &preferred_size))
    {
        LOG(ERROR) << "Unable to parse preferred size extension data";
        return;
    }

    const uint32_t width = static_cast<uint32_t>(preferred_size.width());
    const uint32_t height = static_cast<uint32_t>(preferred_size.height());
    if (width > kMaxPreferredSize || height > kMaxPreferredSize)
    {
        LOG(ERROR) << "Invalid preferred size: " << preferred_size.width() << "x"
                   << preferred_size.height();
        return;
    }

    LOG(INFO) << "Preferred size changed: " << width << "x" << height;
    preferred_size_ = base::Size(static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (desktop_session_proxy_)
        desktop_session_proxy_->captureScreen();
}

void ClientSessionDesktop::readPowerControlExtension(const std::string& data)
{
    if (!isManage())
    {
        LOG(WARNING) << "Power management is only accessible from a desktop manage session";
        return;
    }

    proto::PowerControl power_control;
    if (!parse(data, &power_control))
    {
        LOG(ERROR) << "Unable to parse power control extension data";
        return;
    }

    switch (power_control.action())
    {
        case proto::PowerControl::ACTION_SHUTDOWN:
            LOG(INFO) << "SHUTDOWN command";
            if (!base::PowerController::shutdown())
                LOG(WARNING) << "Unable to shutdown";
            break;

        case proto::PowerControl::ACTION_REBOOT:
            LOG(INFO) << "REBOOT command";
            if (!base::PowerController::reboot())
                LOG(WARNING) << "Unable to reboot";
            break;

        case proto::PowerControl::ACTION_LOGOFF:
            LOG(INFO) << "LOGOFF command";
            if (desktop_session_proxy_)
                desktop_session_proxy_->control(DesktopSession::Control::LOGOFF);
            break;

        case proto::PowerControl::ACTION_LOCK:
            LOG(INFO) << "LOCK command";
            if (desktop_session_proxy_)
                desktop_session_proxy_->control(DesktopSession::Control::LOCK);
            break;

        case proto::PowerControl::ACTION_REBOOT_SAFE_MODE:
            LOG(INFO) << "REBOOT_SAFE_MODE command";
            if (!base::win::SafeModeUtil::setSafeModeService(kServiceName, true))
            {
                LOG(WARNING) << "Failed to add service to start in safe mode";
                break;
            }
            LOG(INFO) << "Service added successfully to start in safe mode";

            if (!base::win::SafeModeUtil::setSafeMode(true))
            {
                LOG(WARNING) << "Failed to enable boot in Safe Mode";
                break;
            }
            LOG(INFO) << "Safe Mode boot enabled successfully";

            if (!base::PowerController::reboot())
                LOG(WARNING) << "Unable to reboot";
            break;

        default:
            LOG(WARNING) << "Unhandled power control action: " << power_control.action();
            break;
    }
}

void ClientSessionDesktop::readRemoteUpdateExtension(const std::string& /* data */)
{
    LOG(INFO) << "Remote update requested";

    if (!isManage())
    {
        LOG(WARNING) << "Update can only be launched from a desktop manage session";
        return;
    }

    // The launcher logs why the update program did not start; the client is not told either way.
    launchUpdater(static_cast<uint32_t>(sessionId()));
}

void ClientSessionDesktop::readSystemInfoExtension(const std::string& data)
{
    if (!mayReadSystemInfo())
    {
        LOG(WARNING) << "System information is not allowed for this account";
        return;
    }

    proto::system_info::SystemInfoRequest request;
    if (!data.empty() && !request.ParseFromString(data))
        LOG(WARNING) << "Unable to parse system info request";

    proto::system_info::SystemInfo system_info;
    createSystemInfo(request, &system_info);

    outgoing_message_.Clear();
    proto::DesktopExtension* extension = outgoing_message_.mutable_extension();
    extension->set_name(kSystemInfoExtension);
    extension->set_data(system_info.SerializeAsString());
    sendMessage(outgoing_message_);
}

void ClientSessionDesktop::readVideoRecordingExtension(const std::string& data)
{
    proto::VideoRecording video_recording;
    if (!parse(data, &video_recording))
    {
        LOG(WARNING) << "Unable to parse video recording extension data";
        return;
    }

    bool started;
    switch (video_recording.action())
    {
        case proto::VideoRecording::ACTION_STARTED:
            started = true;
            break;
        case proto::VideoRecording::ACTION_STOPPED:
            started = false;
            break;
        default:
            LOG(WARNING) << "Unknown video recording action: " << video_recording.action();
            return;
    }

    if (delegate())
        delegate()->onClientSessionVideoRecording(computerName(), userName(), started);
}

// static
const char* ClientSessionDesktop::capturerTypeToString(uint32_t type)
{
    switch (type)
    {
        case 1:
            return "FAKE";
        case 2:
            return "WIN_GDI";
        case 3:
            return "WIN_DXGI";
        case 4:
            return "LINUX_X11";
        case 5:
            return "MACOSX";
        case 6:
            return "WIN_MIRROR";
        default:
            return "UNKNOWN";
    }
}

} // namespace host
