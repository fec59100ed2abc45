/*
 * Runs the client's side of a remote desktop session: host messages become frames, cursors, sound
 * and clipboard text, and local input and settings go back. onMessageReceived() parses into one
 * reused object and passes the part it finds to a read method, which feeds the window, the audio
 * player or the clipboard. Input and clipboard events pass the input filter before they are sent.
 * Settings given before the login are stored and go out once the host asks for them. Recording
 * runs alongside: sound is written as received, while video is encoded again from the current
 * frame on a timer. The desktop window must be set before the session starts.
 */
#include "client/client_desktop.h"

#include "base/audio/audio_decoder.h"
#include "base/audio/audio_player.h"
#include "base/codec/cursor_decoder.h"
#include "base/codec/video_decoder.h"
#include "base/codec/webm_file_writer.h"
#include "base/codec/webm_video_encoder.h"
#include "base/desktop/frame.h"
#include "base/desktop/mouse_cursor.h"
#include "base/logging.h"
#include "base/waitable_timer.h"
#include "client/desktop_control_proxy.h"
#include "client/desktop_window_proxy.h"
#include "client/frame_qimage.h"
#include "common/clipboard/clipboard_monitor.h"
#include "proto/serialization.h"

#include <mutex>

namespace client {

namespace {

constexpr int32_t kMaxFrameDimension = 65534;

constexpr uint32_t kDefaultCompressRatio = 8;
constexpr uint32_t kMinCompressRatio = 1;
constexpr uint32_t kMaxCompressRatio = 22;
constexpr uint32_t kConfigField4 = 30;
constexpr uint32_t kConfigField6 = 100;

// Sizes come from the host, so both the video and the screen size are checked here before a frame
// is allocated. 1 and 65534 pass; 0, negative values and 65535 don't.
bool isValidDimension(int32_t value)
{
    return value >= 1 && value <= kMaxFrameDimension;
}

// The window paints a QImage frame on its own thread: its pixels are touched only under its lock.
std::unique_lock<std::mutex> lockFrame(base::Frame* frame)
{
    if (FrameQImage* qimage_frame = dynamic_cast<FrameQImage*>(frame))
        return qimage_frame->lock();
    // A default-constructed lock owns no mutex, so callers can hold the result for a scope
    // whatever the frame type is.
    return std::unique_lock<std::mutex>();
}

} // namespace

ClientDesktop::ClientDesktop(std::shared_ptr<base::TaskRunner> io_task_runner)
    : Client(io_task_runner),
      desktop_control_proxy_(std::make_shared<DesktopControlProxy>(io_task_runner, this)),
      incoming_message_(std::make_unique<proto::HostToClient>()),
      outgoing_message_(std::make_unique<proto::ClientToHost>())
{
    LOG(INFO) << "Ctor";
}

ClientDesktop::~ClientDesktop()
{
    LOG(INFO) << "Dtor";
    // The window was given a shared reference to this proxy and may keep it longer than this
    // object lives. It is cut off first, before the members that its calls use are gone.
    desktop_control_proxy_->dettach();

    webm_file_writer_.reset();
    webm_video_encoder_.reset();
    recording_timer_.reset();
    // Started with this object as the receiver of its events, so it has to go while the object is
    // still whole. The base destructor, which closes the channel, runs after this body.
    clipboard_monitor_.reset();
    audio_player_.reset();
    audio_decoder_.reset();
    cursor_decoder_.reset();
    video_decoder_.reset();
}

void ClientDesktop::setDesktopWindow(std::shared_ptr<DesktopWindowProxy> desktop_window_proxy)
{
    desktop_window_proxy_ = std::move(desktop_window_proxy);
}

void ClientDesktop::onSessionStarted(const base::Version& peer_version)
{
    LOG(INFO) << "Desktop session started";

    statistics_.onSessionStarted(SessionStatistics::Clock::now());
    // From here on setDesktopConfig() sends what it stores.
    started_ = true;

    // The filter needs the session type before the window opens, because the window gets the
    // control proxy and with it the way to send input.
    input_event_filter_.setSessionType(config().session_type);
    desktop_window_proxy_->showWindow(desktop_control_proxy_, peer_version);

    // Text from the host is applied only when it is valid UTF-8 within the size limit (the
    // clipboard checks it); what reaches the host passes the input filter.
    clipboard_monitor_ = std::make_unique<common::ClipboardMonitor>();
    clipboard_monitor_->start(ioTaskRunner(), this);

    audio_player_ = base::AudioPlayer::create();
    if (!audio_player_)
        LOG(INFO) << "No audio output: the host's sound is not played";
}

void ClientDesktop::onMessageReceived(const base::ByteArray& buffer)
{
    // One object serves all incoming messages, so the references given to the read methods are
    // good only until the next message. Whatever must last has to be copied.
    incoming_message_->Clear();

    if (!base::parse(buffer, incoming_message_.get()))
    {
        LOG(ERROR) << "Invalid message from host";
        return;
    }

    // Video and cursor shape may share one message, so both are looked for. The other kinds are
    // exclusive: an audio packet in the same message as a video packet would be skipped.
    if (incoming_message_->has_video_packet() || incoming_message_->has_cursor_shape())
    {
        if (incoming_message_->has_video_packet())
            readVideoPacket(incoming_message_->video_packet());

        if (incoming_message_->has_cursor_shape())
            readCursorShape(incoming_message_->cursor_shape());
    }
    else if (incoming_message_->has_audio_packet())
    {
        readAudioPacket(incoming_message_->audio_packet());
    }
    else if (incoming_message_->has_cursor_position())
    {
        if (desktop_config_.flags() & proto::DesktopConfig::CURSOR_POSITION)
        {
            statistics_.addCursorPosition();
            desktop_window_proxy_->setCursorPosition(incoming_message_->cursor_position());
        }
        else
        {
            LOG(WARNING) << "Cursor position received not disabled in client";
        }
    }
    else if (incoming_message_->has_clipboard_event())
    {
        readClipboardEvent(incoming_message_->clipboard_event());
    }
    else if (incoming_message_->has_config_request())
    {
        readConfigRequest(incoming_message_->config_request());
    }
    else if (incoming_message_->has_extension())
    {
        readExtension(incoming_message_->extension());
    }
    else
    {
        LOG(WARNING) << "Unhandled message from host";
    }
}

void ClientDesktop::setDesktopConfig(const proto::DesktopConfig& config)
{
    LOG(INFO) << "setDesktopConfig called";

    // The argument can be desktop_config_ itself, when readConfigRequest() calls this; protobuf's
    // assignment copes with copying a message onto itself.
    desktop_config_ = config;
    desktop_config_.set_reserved_4(kConfigField4);
    // A ratio outside 1 to 22 is replaced by the default, not by the nearest limit: 0 and 30 both
    // become 8, while 22 stays.
    if (desktop_config_.compress_ratio() < kMinCompressRatio ||
        desktop_config_.compress_ratio() > kMaxCompressRatio)
    {
        desktop_config_.set_compress_ratio(kDefaultCompressRatio);
    }
    desktop_config_.set_reserved_6(kConfigField6);
    if (desktop_config_.audio_encoding() == proto::AUDIO_ENCODING_DEFAULT)
        desktop_config_.set_audio_encoding(proto::AUDIO_ENCODING_OPUS);

    // The corrected config is already stored at this point. It is sent when the host's config
    // request arrives and readConfigRequest() calls this method again.
    if (!started_)
    {
        LOG(INFO) << "Session not started yet";
        return;
    }

    // Dropping the decoder also drops what it has built up; readCursorShape() creates a fresh one
    // if shapes are enabled again.
    if (!(desktop_config_.flags() & proto::DesktopConfig::ENABLE_CURSOR_SHAPE))
    {
        LOG(INFO) << "Cursor shape disabled";
        cursor_decoder_.reset();
    }

    // The clipboard monitor keeps running either way. The switch sits in the filter, which events
    // in both directions pass.
    input_event_filter_.setClipboardEnabled(
        (desktop_config_.flags() & proto::DesktopConfig::ENABLE_CLIPBOARD) != 0);

    // The whole config is sent, not just the changed fields.
    LOG(INFO) << "Send new config to host";
    outgoing_message_->Clear();
    *outgoing_message_->mutable_config() = desktop_config_;
    sendOutgoingMessage();
}

void ClientDesktop::setCurrentScreen(const proto::Screen& screen)
{
    LOG(INFO) << "Current screen changed: " << screen.id();
    // The name is used both ways with different contents: a single Screen goes to the host, a
    // ScreenList comes back and is handled in readExtension().
    sendExtension("select_screen", screen.SerializeAsString());
}

void ClientDesktop::setPreferredSize(int32_t width, int32_t height)
{
    LOG(INFO) << "Preferred size changed: " << width << "x" << height;

    proto::PreferredSize preferred_size;
    preferred_size.set_width(width);
    preferred_size.set_height(height);
    sendExtension("preferred_size", preferred_size.SerializeAsString());
}

void ClientDesktop::setVideoRecording(bool enable, const std::filesystem::path& file_path)
{
    if (enable)
    {
        // A running recording ends with its file.
        stopRecording();

        webm_file_writer_ =
            std::make_unique<base::WebmFileWriter>(file_path, config().computer_name);
        webm_video_encoder_ = std::make_unique<base::WebmVideoEncoder>();
        recording_timer_ =
            std::make_unique<base::WaitableTimer>(base::WaitableTimer::REPEATED, ioTaskRunner());
        // The current frame is taken at a fixed pace, not once per received packet, so the encoder
        // is still called while the remote screen stands still and no video arrives.
        recording_timer_->start(kRecordingInterval, [this]() { onRecordingTimer(); });
    }
    else
    {
        stopRecording();
    }

    // stopRecording() doesn't tell the host anything. When a recording is replaced by a new one,
    // the host therefore gets a second "started" with no "stopped" in between.
    sendVideoRecordingState(enable);
}

void ClientDesktop::onKeyEvent(const proto::KeyEvent& event)
{
    // The filter decides what leaves: an empty result drops the event, otherwise the event it
    // returns is sent and not the argument. Text and mouse events below work the same way.
    std::optional<proto::KeyEvent> out_event = input_event_filter_.keyEvent(event);
    if (!out_event)
        return;

    // The outgoing object is shared by all senders, so it is emptied first; otherwise content left
    // from an earlier message could go out with this one.
    outgoing_message_->Clear();
    *outgoing_message_->mutable_key_event() = *out_event;
    sendOutgoingMessage();
}

void ClientDesktop::onTextEvent(const proto::TextEvent& event)
{
    std::optional<proto::TextEvent> out_event = input_event_filter_.textEvent(event);
    if (!out_event)
        return;

    outgoing_message_->Clear();
    *outgoing_message_->mutable_text_event() = *out_event;
    sendOutgoingMessage();
}

void ClientDesktop::onMouseEvent(const proto::MouseEvent& event)
{
    std::optional<proto::MouseEvent> out_event = input_event_filter_.mouseEvent(event);
    if (!out_event)
        return;

    outgoing_message_->Clear();
    *outgoing_message_->mutable_mouse_event() = *out_event;
    sendOutgoingMessage();
}

void ClientDesktop::onPowerControl(proto::PowerControl::Action action)
{
    // The request ends here for other session types; the window isn't told, there is just the log
    // line.
    if (config().session_type != proto::SESSION_TYPE_DESKTOP_MANAGE)
    {
        LOG(INFO) << "Power control supported only for desktop manage session";
        return;
    }

    proto::PowerControl power_control;
    power_control.set_action(action);
    sendExtension("power_control", power_control.SerializeAsString());
}

void ClientDesktop::onRemoteUpdate()
{
    sendExtension("remote_update");
}

void ClientDesktop::onSystemInfoRequest(const proto::system_info::SystemInfoRequest& request)
{
    sendExtension("system_info", request.SerializeAsString());
}

void ClientDesktop::onMetricsRequest()
{
    // The cursor decoder may be null: it doesn't exist before the first shape, nor after shapes
    // were disabled.
    desktop_window_proxy_->setMetrics(statistics_.takeMetrics(
        SessionStatistics::Clock::now(), this, input_event_filter_, cursor_decoder_.get()));
}

void ClientDesktop::readConfigRequest(const proto::DesktopConfigRequest& config_request)
{
    LOG(INFO) << "Config request received";

    // Passed on before the check below, so that the window already knows the host's encodings if
    // it has to ask the user for another one.
    desktop_window_proxy_->setCapabilities(config_request.extensions(),
                                           config_request.video_encodings());

    // The host sends a bit mask and our encoding is one bit of it. With a mask of 6, an encoding
    // of 4 gives 4 and is accepted, while 1 gives 0 and is refused. An encoding of 0 matches no
    // mask.
    if (config_request.video_encodings() & static_cast<uint32_t>(desktop_config_.video_encoding()))
    {
        setDesktopConfig(desktop_config_);
    }
    else
    {
        LOG(WARNING) << "Current video encoding not supported";
        // No config goes to the host on this path; that waits for a new call of
        // setDesktopConfig().
        desktop_window_proxy_->configRequired();
    }
}

void ClientDesktop::readVideoPacket(const proto::VideoPacket& packet)
{
    // The decoder is kept from packet to packet and replaced only when the encoding changes.
    if (video_encoding_ != packet.encoding())
    {
        video_decoder_ = base::VideoDecoder::create(packet.encoding());
        video_encoding_ = packet.encoding();

        LOG(INFO) << "Video encoding changed to: " << video_encoding_;
    }

    // The encoding was remembered even if no decoder could be created for it. Creation isn't tried
    // again for each packet, just after a change of encoding.
    if (!video_decoder_)
    {
        LOG(ERROR) << "Video decoder not initialized";
        return;
    }

    // A format announces a new picture size and brings a new frame. Packets without one are
    // decoded into the frame that is already there.
    if (packet.has_format())
    {
        const proto::VideoPacketFormat& format = packet.format();
        const base::Size video_size(format.video_rect().width(), format.video_rect().height());

        if (!isValidDimension(video_size.width()) || !isValidDimension(video_size.height()))
        {
            LOG(ERROR) << "Wrong video frame size";
            return;
        }

        // The picture may be scaled by the host. For a 1920x1080 screen sent as 1280x720, the
        // frame is allocated as 1280x720 and the window is told 1920x1080. Without a screen size
        // the two are taken as equal.
        base::Size screen_size = video_size;
        if (format.has_screen_size())
        {
            screen_size = base::Size(format.screen_size().width(), format.screen_size().height());

            if (!isValidDimension(screen_size.width()) || !isValidDimension(screen_size.height()))
            {
                LOG(ERROR) << "Wrong screen size";
                return;
            }
        }

        statistics_.setVideoCapturerType(static_cast<int32_t>(format.capturer_type()));

        LOG(INFO) << "New video size: " << video_size.width() << "x" << video_size.height();
        LOG(INFO) << "New screen size: " << screen_size.width() << "x" << screen_size.height();

        // The old frame is given up here even if the allocation fails. desktop_frame_ is then
        // null, and later packets stop at the check below until a format brings a usable frame.
        desktop_frame_ = desktop_window_proxy_->allocateFrame(video_size);
        if (!desktop_frame_)
        {
            // The decoder would write a picture of the new size into the old frame.
            LOG(ERROR) << "Unable to allocate a frame of " << video_size.width() << "x"
                       << video_size.height();
            return;
        }

        desktop_window_proxy_->setFrame(screen_size, desktop_frame_);
    }

    if (!desktop_frame_)
    {
        LOG(ERROR) << "The desktop frame is not initialized";
        return;
    }

    {
        // Held for the decoding alone and released before drawFrame(), since the window needs the
        // same lock to paint.
        std::unique_lock<std::mutex> lock = lockFrame(desktop_frame_.get());
        if (!video_decoder_->decode(packet, desktop_frame_.get()))
        {
            LOG(ERROR) << "The video packet could not be decoded";
            return;
        }
    }

    // Reached only after a successful decode, so broken packets don't count in the statistics.
    statistics_.addVideoPacket(static_cast<uint32_t>(packet.ByteSizeLong()));
    desktop_window_proxy_->drawFrame();
}

void ClientDesktop::readAudioPacket(const proto::AudioPacket& packet)
{
    // Comes before the check for a player: a recording gets the host's sound even on a machine
    // with no audio output. The packet is written still encoded.
    if (webm_file_writer_)
    {
        webm_file_writer_->addAudioPacket(packet);
        // This may end the recording and reset webm_file_writer_, so the writer must not be used
        // after it without a new check.
        checkRecordingError();
    }

    if (!audio_player_)
        return;

    // Works as for video: a new decoder on a change of encoding, and no second attempt for an
    // encoding that has none.
    if (packet.encoding() != audio_encoding_)
    {
        audio_decoder_ = base::AudioDecoder::create(packet.encoding());
        audio_encoding_ = packet.encoding();

        LOG(INFO) << "Audio encoding changed to: " << audio_encoding_;
    }

    if (!audio_decoder_)
        return;

    // Counted before decoding, unlike video, so a packet that then fails to decode is included.
    statistics_.addAudioPacket(static_cast<uint32_t>(packet.ByteSizeLong()));

    std::unique_ptr<proto::AudioPacket> decoded_packet = audio_decoder_->decode(packet);
    if (decoded_packet)
        audio_player_->addPacket(std::move(decoded_packet));
}

void ClientDesktop::readCursorShape(const proto::CursorShape& cursor_shape)
{
    if (config().session_type != proto::SESSION_TYPE_DESKTOP_MANAGE)
    {
        LOG(WARNING) << "Cursor shape received not session type not desktop manage";
        return;
    }

    if (!(desktop_config_.flags() & proto::DesktopConfig::ENABLE_CURSOR_SHAPE))
    {
        LOG(WARNING) << "Cursor shape received not disabled in client";
        return;
    }

    statistics_.addCursorShape();

    if (!cursor_decoder_)
    {
        LOG(INFO) << "Cursor decoder initialization";
        cursor_decoder_ = std::make_unique<base::CursorDecoder>();
    }

    std::shared_ptr<base::MouseCursor> mouse_cursor = cursor_decoder_->decode(cursor_shape);
    // If the shape can't be decoded, the window isn't called and keeps the cursor it has.
    if (mouse_cursor)
        desktop_window_proxy_->setMouseCursor(std::move(mouse_cursor));
}

void ClientDesktop::readClipboardEvent(const proto::ClipboardEvent& event)
{
    // The monitor exists from onSessionStarted() on.
    if (!clipboard_monitor_)
    {
        LOG(WARNING) << "Clipboard received not disabled in client";
        return;
    }

    std::optional<proto::ClipboardEvent> out_event = input_event_filter_.readClipboardEvent(event);
    if (!out_event)
        return;

    clipboard_monitor_->injectClipboardEvent(*out_event);
}

void ClientDesktop::onClipboardEvent(const proto::ClipboardEvent& event)
{
    // The direction from this machine to the host: the monitor reports a local change, and the
    // filter decides whether it is sent.
    std::optional<proto::ClipboardEvent> out_event = input_event_filter_.sendClipboardEvent(event);
    if (!out_event)
        return;

    outgoing_message_->Clear();
    *outgoing_message_->mutable_clipboard_event() = *out_event;
    sendOutgoingMessage();
}

void ClientDesktop::readExtension(const proto::DesktopExtension& extension)
{
    if (extension.name() == "select_screen")
    {
        proto::ScreenList screen_list;
        // On a parse error the window isn't called and keeps the list it had before.
        if (!screen_list.ParseFromString(extension.data()))
        {
            LOG(ERROR) << "Unable to parse select screen extension data";
            return;
        }

        LOG(INFO) << "Screen list received";
        LOG(INFO) << "Primary screen: " << screen_list.primary_screen();
        LOG(INFO) << "Current screen: " << screen_list.current_screen();

        for (int i = 0; i < screen_list.screen_size(); ++i)
        {
            const proto::Screen& screen = screen_list.screen(i);
            LOG(INFO) << "Screen #" << i << ": id=" << screen.id() << ", title=" << screen.title();
        }

        desktop_window_proxy_->setScreenList(screen_list);
    }
    else if (extension.name() == "system_info")
    {
        proto::system_info::SystemInfo system_info;
        if (!system_info.ParseFromString(extension.data()))
        {
            LOG(ERROR) << "Unable to parse system info extension data";
            return;
        }

        desktop_window_proxy_->setSystemInfo(system_info);
    }
    else
    {
        LOG(WARNING) << "Unknown extension: " << extension.name();
    }
}

void ClientDesktop::sendOutgoingMessage()
{
    sendMessage(*outgoing_message_);
}

// Wraps a request as a name plus serialized bytes, so the receiver has to choose the message type
// by the name, as readExtension() does for the opposite direction.
void ClientDesktop::sendExtension(const std::string& name, const std::string& data)
{
    outgoing_message_->Clear();
    proto::DesktopExtension* extension = outgoing_message_->mutable_extension();
    extension->set_name(name);
    // The field stays unset for a request that consists of its name alone, such as
    // "remote_update".
    if (!data.empty())
        extension->set_data(data);
    sendOutgoingMessage();
}

void ClientDesktop::sendVideoRecordingState(bool started)
{
    proto::VideoRecording video_recording;
    video_recording.set_action(started ? proto::VideoRecording::ACTION_STARTED
                                       : proto::VideoRecording::ACTION_STOPPED);
    sendExtension("video_recording", video_recording.SerializeAsString());
}

void ClientDesktop::onRecordingTimer()
{
    // Until the first video format has arrived there is no frame, and the ticks of a recording
    // already started do nothing.
    if (!webm_video_encoder_ || !webm_file_writer_ || !desktop_frame_)
        return;

    proto::VideoPacket packet;
    bool encoded;
    {
        // The encoder reads the pixels that the window paints from. The lock ends before the file
        // is written, so a slow disk doesn't hold up painting.
        std::unique_lock<std::mutex> lock = lockFrame(desktop_frame_.get());
        encoded = webm_video_encoder_->encode(*desktop_frame_, &packet);
    }

    // Nothing is written for this tick; the timer goes on and the next one tries again.
    if (!encoded)
        return;

    webm_file_writer_->addVideoPacket(packet);
    checkRecordingError();
}

void ClientDesktop::checkRecordingError()
{
    // Called after each packet handed to the writer. It does nothing while the writer is healthy
    // or when no recording runs.
    if (!webm_file_writer_ || !webm_file_writer_->isFailed())
        return;

    // Copied before the writer is destroyed, because the window is told last.
    const std::string error_text = webm_file_writer_->errorText();
    recording_timer_.reset();
    webm_video_encoder_.reset();
    webm_file_writer_.reset();

    // The recording ended without a call of setVideoRecording(), so the host has to be told from
    // here.
    sendVideoRecordingState(false);
    desktop_window_proxy_->onRecordingError(error_text);
}

void ClientDesktop::stopRecording()
{
    // The timer goes first, so that no tick comes for the encoder and writer being taken down.
    // With no recording running, the method has no effect.
    recording_timer_.reset();
    webm_video_encoder_.reset();

    if (!webm_file_writer_)
        return;

    // The last file is finished here, where a failure can still be reported.
    webm_file_writer_->close();
    // Read after close(), since finishing the file can itself fail, and before the reset, which
    // destroys the writer and its text.
    const bool failed = webm_file_writer_->isFailed();
    const std::string error_text = webm_file_writer_->errorText();
    webm_file_writer_.reset();

    if (failed)
        desktop_window_proxy_->onRecordingError(error_text);
}

} // namespace client
