#include "host/client_session_desktop.h"

#include "host/updater_launcher.h"

#include "base/audio/audio_encoder_opus.h"
#include "base/codec/cursor_encoder.h"
#include "base/codec/scale_reducer.h"
#include "base/codec/video_encoder_vpx.h"
#include "base/codec/video_encoder_zstd.h"
#include "base/desktop/frame.h"
#include "base/desktop/mouse_cursor.h"
#include "base/desktop/pixel_format.h"
#include "base/logging.h"
#include "base/memory/free_memory.h"
#include "base/message_loop/message_loop.h"
#include "base/power_controller.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "base/threading/thread_priority.h"
#include "base/win/safe_mode_util.h"
#include "host/desktop_session_proxy.h"
#include "host/system_info/system_info.h"
#include "proto/common.pb.h"
#include "proto/desktop_extensions.pb.h"
#include "proto/desktop_internal.pb.h"
#include "proto/system_info.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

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

// The clipboard event's field in the agent's message and in the clients' one, and the event's
// own fields: all length-delimited, each tag one byte.
constexpr uint32_t lengthDelimitedTag(int field_number)
{
    return google::protobuf::internal::WireFormatLite::MakeTag(
        field_number, google::protobuf::internal::WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
}
constexpr uint32_t kDesktopClipboardTag =
    lengthDelimitedTag(proto::internal::DesktopToService::kClipboardEventFieldNumber);
constexpr uint32_t kClientClipboardTag =
    lengthDelimitedTag(proto::HostToClient::kClipboardEventFieldNumber);
constexpr uint32_t kMimeTypeTag = lengthDelimitedTag(proto::ClipboardEvent::kMimeTypeFieldNumber);
constexpr uint32_t kDataTag = lengthDelimitedTag(proto::ClipboardEvent::kDataFieldNumber);
static_assert(kDesktopClipboardTag < 0x80 && kClientClipboardTag < 0x80 && kMimeTypeTag < 0x80 &&
                  kDataTag < 0x80,
              "The clipboard's tags are rewritten and matched as single bytes");

// Reads the length after a length-delimited field's tag as the serializer writes it: the
// shortest varint, of no more bytes than are left.
bool readFieldLength(google::protobuf::io::CodedInputStream* input, uint32_t* length)
{
    const int start = input->CurrentPosition();
    if (!input->ReadVarint32(length))
        return false;
    const size_t varint_size = static_cast<size_t>(input->CurrentPosition() - start);
    return varint_size == google::protobuf::io::CodedOutputStream::VarintSize32(*length) &&
        *length <= static_cast<uint32_t>(input->BytesUntilLimit());
}

// Frames a client's link may hold unwritten before it gets no newer ones.
constexpr size_t kMaxUnwrittenFrames = 2;

// How long a client's link may write nothing while it holds that many frames before its video
// encoder (tens of megabytes at full HD) is let go; a new one starts with a whole frame when the
// link moves again.
constexpr std::chrono::milliseconds kStalledLinkTime{ 2000 };
std::chrono::milliseconds g_stalled_link_time = kStalledLinkTime;

// How often the holder of the place looks whether its client has taken its first picture.
constexpr std::chrono::milliseconds kFirstPicturePoll{ 10 };

// How far the holder's encode thread is raised above its own nice while it holds the place.
constexpr int kPlaceNiceRaise = 10;

// What a new encoder's link must take within kStalledLinkTime to be found moving (256 kbit/s).
constexpr uint64_t kMovingLinkBytes = 64 * 1024;

// How often a link whose encoder was let go is looked at until the client has taken all it was
// sent.
constexpr std::chrono::milliseconds kDrainPoll{ 250 };

// How often a stopped encode thread is looked at until its last frame is done.
constexpr std::chrono::milliseconds kEncodeThreadPoll{ 10 };

ClientSessionDesktop::VideoEncoderFactory g_video_encoder_factory;

// Joins |thread|, whose loop was told to quit, on the current thread once the loop has ended; a
// frame still being encoded is never waited for. Should the current loop go first, the thread is
// joined where the pending task is destroyed.
void joinWhenEnded(std::shared_ptr<base::TaskRunner> runner, std::shared_ptr<base::Thread> thread,
                   bool waited = false)
{
    if (!thread->messageLoop())
    {
        thread->stop();
        // The encoders went with the last frame, after the service gave back what the session
        // had freed; otherwise the session's own buffers go once the task that ends it is done.
        // The heap keeps its free top for reuse until then.
        if (waited)
            base::releaseFreeMemory();
        else
            runner->postTask([]() { base::releaseFreeMemory(); });
        return;
    }
    runner->postDelayedTask([runner, thread]() { joinWhenEnded(runner, thread, true); },
                            kEncodeThreadPoll);
}

// Hears that the place it waited for is its session's now.
class PlaceWaiter final : public ClientBudget::Waiter
{
public:
    explicit PlaceWaiter(std::function<void()> granted) : granted_(std::move(granted)) {}

    void onBudgetGranted() final { granted_(); }

private:
    std::function<void()> granted_;
};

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

// Runs |release| when it goes out of scope, however the scope is left: a part lent to a message
// is taken back before the message could free it, even when what runs meanwhile throws.
template <class Release>
class ReleaseOnExit final
{
public:
    explicit ReleaseOnExit(Release release) noexcept : release_(std::move(release)) {}
    ~ReleaseOnExit() { release_(); }

    ReleaseOnExit(const ReleaseOnExit&) = delete;
    ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

private:
    Release release_;
};

// A shared picture seen with one client's own updated region; keeps the picture alive.
class FrameView final : public base::Frame
{
public:
    explicit FrameView(std::shared_ptr<const base::Frame> frame)
        : base::Frame(frame->size(), frame->format(), frame->stride(), frame->frameData(),
                      nullptr),
          frame_(std::move(frame))
    {
        setCapturerType(frame_->capturerType());
    }

private:
    std::shared_ptr<const base::Frame> frame_;
};

// The video encoder |config| asks for; null when it asks for none that can be made.
std::unique_ptr<base::VideoEncoder> createVideoEncoder(const proto::DesktopConfig& config)
{
    std::unique_ptr<base::VideoEncoder> video_encoder;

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
                LOG(WARNING) << "Invalid pixel format for ZSTD encoding";
            else
                video_encoder = std::move(encoder);
        }
        break;

        case proto::VIDEO_ENCODING_VP8:
        case proto::VIDEO_ENCODING_VP9:
            video_encoder = std::make_unique<base::VideoEncoderVPX>(config.video_encoding());
            break;

        default:
            LOG(WARNING) << "Unsupported video encoding: " << config.video_encoding();
            break;
    }

    if (g_video_encoder_factory)
        video_encoder = g_video_encoder_factory(config);

    return video_encoder;
}

// Whether |a| and |b| ask for the same video and cursor encoders.
bool sameEncoders(const proto::DesktopConfig& a, const proto::DesktopConfig& b)
{
    constexpr uint32_t kCursorShape = proto::DesktopConfig::ENABLE_CURSOR_SHAPE;
    return a.video_encoding() == b.video_encoding() &&
           a.compress_ratio() == b.compress_ratio() &&
           (a.flags() & kCursorShape) == (b.flags() & kCursorShape) &&
           a.pixel_format().SerializeAsString() == b.pixel_format().SerializeAsString();
}

} // namespace

struct ClientSessionDesktop::Encoders
{
    base::ScaleReducer scale_reducer;
    std::unique_ptr<base::VideoEncoder> video_encoder;
    std::unique_ptr<base::CursorEncoder> cursor_encoder;
    // A frame was given to the encoders since they were made or the client's size changed
    // (service thread). Until then a frame goes even when nothing in it changed.
    bool started = false;
    // Encode thread. Lent to each message: its bytes keep the capacity of the largest frame, so
    // that a frame's bytes are not copied into memory that is new, and faulted in, every frame.
    proto::VideoPacket packet;

    // Encode thread. The message of |frame| and |cursor| (either may be null), serialized; empty
    // when there is nothing to send.
    base::ByteArray encode(std::unique_ptr<base::Frame> frame, const base::Size& target_size,
                           const base::MouseCursor* cursor);
};

base::ByteArray ClientSessionDesktop::Encoders::encode(std::unique_ptr<base::Frame> frame,
                                                       const base::Size& target_size,
                                                       const base::MouseCursor* cursor)
{
    proto::HostToClient message;
    // The packet stays with the encoders: it is only ever lent to the message.
    ReleaseOnExit take_back([&message]() noexcept { message.unsafe_arena_release_video_packet(); });

    if (frame && video_encoder)
    {
        const base::Frame* scaled_frame = scale_reducer.scaleFrame(frame.get(), target_size);
        if (!scaled_frame)
        {
            LOG(ERROR) << "No scaled frame";
        }
        else
        {
            packet.Clear();
            if (video_encoder->encode(scaled_frame, &packet))
                message.unsafe_arena_set_allocated_video_packet(&packet);

            if (message.has_video_packet() && packet.has_format())
            {
                proto::VideoPacketFormat* format = packet.mutable_format();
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
    }

    if (cursor && cursor_encoder)
    {
        if (!cursor_encoder->encode(*cursor, message.mutable_cursor_shape()))
            message.clear_cursor_shape();
    }

    base::ByteArray buffer;
    if (message.has_video_packet() || message.has_cursor_shape())
    {
        buffer = base::messageBuffer(message.ByteSizeLong());
        message.SerializeWithCachedSizesToArray(buffer.data());
    }
    return buffer;
}

ClientSessionDesktop::ClientSessionDesktop(uint32_t session_type,
                                           std::unique_ptr<base::NetworkChannel> channel)
    : ClientSession(session_type, std::move(channel)),
      task_runner_(base::MessageLoop::current()->taskRunner()),
      place_waiter_(std::make_unique<PlaceWaiter>([this]() { onEncoderPlace(); })),
      alive_(std::make_shared<ClientSessionDesktop*>(this))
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
    leaveEncoderPlace();
    FrameBacklog& backlog = FrameBacklog::service();
    backlog.removeStalled(this);
    backlog.remove(unwritten_frame_bytes_);
    // The frame in progress is finished on the encode thread and its result dropped with
    // |alive_|; the service thread does not wait for it.
    if (encode_thread_)
    {
        encode_thread_->stopSoon();
        joinWhenEnded(task_runner_, std::shared_ptr<base::Thread>(std::move(encode_thread_)));
    }
}

pid_t ClientSessionDesktop::encodeThreadId() const
{
    return encode_thread_ ? encode_thread_->threadId() : 0;
}

bool ClientSessionDesktop::hasVideoEncoder() const
{
    return encoders_ && encoders_->video_encoder;
}

// static
void ClientSessionDesktop::setVideoEncoderFactoryForTesting(VideoEncoderFactory factory)
{
    g_video_encoder_factory = std::move(factory);
}

// static
void ClientSessionDesktop::setStalledLinkTimeForTesting(std::chrono::milliseconds time)
{
    g_stalled_link_time = time.count() ? time : kStalledLinkTime;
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
        if (isManage())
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
    const double scale_x = scale_x_;
    const double scale_y = scale_y_;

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
    // The same codec with the same settings again keeps the encoders and the frame they are
    // given: a client that repeats its configuration still gets its picture.
    const bool keep_encoders = encoders_ && sameEncoders(config, video_config_);
    std::unique_ptr<base::VideoEncoder> video_encoder;
    if (!keep_encoders)
        video_encoder = createVideoEncoder(config);

    if (!keep_encoders && !video_encoder)
    {
        LOG(ERROR) << "Video encoder not initialized!";
        // The frames already given to the encoder of an earlier configuration are not sent.
        ++generation_;
        encoders_.reset();
        encoder_built_ = false;
        leaveEncoderPlace();
        scale_x_ = 0;
        scale_y_ = 0;
        return;
    }

    if (config.audio_encoding() == proto::AUDIO_ENCODING_OPUS)
    {
        if (!audio_encoder_)
            audio_encoder_ = std::make_unique<base::AudioEncoderOpus>();
    }
    else
    {
        // 0 is a client that asks for no audio.
        if (config.audio_encoding() != proto::AUDIO_ENCODING_UNKNOWN)
            LOG(WARNING) << "Unsupported audio encoding: " << config.audio_encoding();
        audio_encoder_.reset();
    }

    if (!keep_encoders)
    {
        auto encoders = std::make_shared<Encoders>();
        encoders->video_encoder = std::move(video_encoder);
        if (config.flags() & proto::DesktopConfig::ENABLE_CURSOR_SHAPE)
            encoders->cursor_encoder = std::make_unique<base::CursorEncoder>();

        // A frame in progress belongs to the encoders it started with; its result is dropped,
        // and the new encoders begin with a whole frame.
        ++generation_;
        encoders_ = std::move(encoders);
        encoder_built_ = false;
        leaveEncoderPlace();
        scale_x_ = 0;
        scale_y_ = 0;
    }
    video_config_ = config;
    const DesktopSession::Config previous_config = desktop_session_config_;

    if (!encode_thread_)
    {
        encode_thread_ = std::make_unique<base::Thread>();
        encode_thread_->start(base::MessageLoop::TYPE_DEFAULT);
    }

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
    desktop_session_config_.audio = audio_encoder_ != nullptr;

    LOG(INFO) << "Client configuration changed";
    LOG(INFO) << "Video encoding: " << config.video_encoding();
    LOG(INFO) << "Enable cursor shape: " << (encoders_->cursor_encoder ? 1 : 0);
    LOG(INFO) << "Disable font smoothing: " << desktop_session_config_.disable_font_smoothing;
    LOG(INFO) << "Disable desktop effects: " << desktop_session_config_.disable_effects;
    LOG(INFO) << "Disable desktop wallpaper: " << desktop_session_config_.disable_wallpaper;
    LOG(INFO) << "Block input: " << desktop_session_config_.block_input;
    LOG(INFO) << "Lock at disconnect: " << desktop_session_config_.lock_at_disconnect;
    LOG(INFO) << "Clear clipboard: " << desktop_session_config_.clear_clipboard;
    LOG(INFO) << "Cursor position: " << desktop_session_config_.cursor_position;
    LOG(INFO) << "Audio: " << desktop_session_config_.audio;

    // Nothing changed for the desktop either: no new settings for it, and no whole picture
    // again, which only new encoders need.
    if (keep_encoders && desktop_session_config_ == previous_config)
    {
        LOG(INFO) << "The same encoders go on";
        return;
    }

    if (delegate())
        delegate()->onClientSessionConfigured();
}

void ClientSessionDesktop::encodeScreen(std::shared_ptr<const base::Frame> frame,
                                        const base::MouseCursor* cursor)
{
    if (!encoders_)
        return;

    // A frame in which nothing changed is sent to nobody, once the encoders have their first
    // (whole) picture.
    if (frame && (!frame->constUpdatedRegion().isEmpty() || !encoders_->started))
    {
        if (encoders_->video_encoder)
        {
            pending_region_.addRegion(frame->constUpdatedRegion());
            pending_frame_ = std::move(frame);
            screen_skipped_ = false;
        }
        else
        {
            // A stalled link holds no picture; it gets a new capture when it moves.
            frame_missed_ = true;
        }
    }

    if (cursor && encoders_->cursor_encoder)
    {
        base::ByteArray image = cursor->constImage();
        pending_cursor_ = std::make_shared<base::MouseCursor>(
            std::move(image), cursor->size(), cursor->hotSpot(), cursor->constDpi());
    }

    encodeNext();
}

bool ClientSessionDesktop::wantsFrame() const
{
    return encoders_ && encoders_->video_encoder && mayTakeFrame();
}

bool ClientSessionDesktop::mayTakeFrame() const
{
    return unwritten_frames_.empty() ||
           (unwritten_frames_.size() <= kMaxUnwrittenFrames && FrameBacklog::service().hasRoom());
}

void ClientSessionDesktop::skipScreen()
{
    if (!encoders_)
        return;
    if (encoders_->video_encoder)
        screen_skipped_ = true;
    else
        frame_missed_ = true;
}

void ClientSessionDesktop::encodeNext()
{
    if (encoding_ || !encoders_)
        return;

    if (!mayTakeFrame())
    {
        watchStalledLink();
        return;
    }

    if (frame_missed_)
    {
        // The link moves again after a stall once the client has taken all it was sent (a link
        // that reads nothing may still write a message now and then): a new encoder, whose first
        // frame is the whole picture as it is now.
        if (!unwritten_frames_.empty() || unwrittenBytes() || unacknowledgedBytes())
        {
            watchDrain();
            return;
        }
        frame_missed_ = false;
        link_stalled_ = false;
        encoder_built_ = false;
        encoders_->video_encoder = createVideoEncoder(video_config_);
        if (!encoders_->video_encoder)
            LOG(ERROR) << "Video encoder not made again";
        else if (desktop_session_proxy_)
            desktop_session_proxy_->captureScreen();
    }

    if (screen_skipped_ && !pending_frame_)
    {
        // It let captures go while it was behind: the newest is copied now (only what differs
        // from the last picture made), and it codes that at once.
        screen_skipped_ = false;
        if (desktop_session_proxy_)
            desktop_session_proxy_->repeatCapture();
        if (encoding_)
            return;
    }

    if (!pending_frame_ && !pending_cursor_)
        return;

    if (pending_frame_ && encoders_->video_encoder && !encoder_built_)
    {
        if (!takeEncoderPlace())
            return;
        encoder_built_ = true;
    }

    std::unique_ptr<base::Frame> frame;
    base::Size target_size;

    if (pending_frame_)
    {
        const base::Size size = pending_frame_->size();
        if (size != source_size_)
        {
            source_size_ = size;
            preferred_size_ = base::Size();
        }

        target_size = preferred_size_;
        if (target_size.width() > source_size_.width() ||
            target_size.height() > source_size_.height() ||
            target_size.width() <= 0 || target_size.height() <= 0)
        {
            target_size = source_size_;
        }

        encoders_->started = true;
        frame = std::make_unique<FrameView>(std::move(pending_frame_));
        pending_frame_.reset();

        // The encoders read exactly the rectangles in the region: none may reach outside.
        base::Region* region = frame->updatedRegion();
        *region = std::move(pending_region_);
        region->intersectWith(base::Rect::makeSize(size));
        pending_region_.clear();
    }

    encoding_ = true;

    std::shared_ptr<base::MouseCursor> cursor(std::move(pending_cursor_));
    if (cursor)
        last_cursor_ = cursor;
    auto shared_frame = std::make_shared<std::unique_ptr<base::Frame>>(std::move(frame));
    std::weak_ptr<ClientSessionDesktop*> alive = alive_;

    encode_thread_->taskRunner()->postTask(
        [encoders = encoders_, shared_frame, target_size, cursor, generation = generation_,
         task_runner = task_runner_, alive]()
    {
        base::ByteArray buffer =
            encoders->encode(std::move(*shared_frame), target_size, cursor.get());
        const double scale_x = encoders->scale_reducer.scaleX();
        const double scale_y = encoders->scale_reducer.scaleY();

        auto result = std::make_shared<base::ByteArray>(std::move(buffer));
        task_runner->postTask([alive, generation, result, scale_x, scale_y]()
        {
            std::shared_ptr<ClientSessionDesktop*> self = alive.lock();
            if (self)
                (*self)->onEncoded(generation, std::move(*result), scale_x, scale_y);
        });
    });
}

void ClientSessionDesktop::onEncoded(uint64_t generation, base::ByteArray&& buffer,
                                     double scale_x, double scale_y)
{
    encoding_ = false;

    if (generation == generation_ && state() != State::FINISHED)
    {
        scale_x_ = scale_x;
        scale_y_ = scale_y;

        const bool sent = !buffer.empty();
        if (sent)
        {
            const size_t bytes = buffer.size();
            sendPaced(std::move(buffer));
            unwritten_frames_.push_back(UnwrittenFrame{ messagesSent(), bytes });
            unwritten_frame_bytes_ += bytes;
            FrameBacklog::service().add(bytes);
        }
        if (encoder_place_ == Place::HELD && !place_timed_)
        {
            // Nothing went: the link has nothing to show.
            if (sent)
            {
                first_picture_message_ = messagesSent();
                watchPlaceTime();
                watchFirstPicture();
            }
            else
            {
                leaveEncoderPlace();
            }
        }
    }

    encodeNext();
}

bool ClientSessionDesktop::takeEncoderPlace()
{
    if (encoder_place_ == Place::HELD)
        return true;
    if (ClientBudget::newEncoders().take(place_waiter_.get(), ClientBudget::kNewEncoderAccount, 1))
    {
        holdEncoderPlace();
        return true;
    }
    encoder_place_ = Place::WAITING;
    return false;
}

void ClientSessionDesktop::holdEncoderPlace()
{
    encoder_place_ = Place::HELD;
    ++place_turn_;
    place_timed_ = false;
    place_time_over_ = false;
    place_acknowledged_ = bytesAcknowledged();
    first_picture_message_ = 0;
    first_picture_end_.reset();
    raiseEncodeThread();
}

void ClientSessionDesktop::onEncoderPlace()
{
    holdEncoderPlace();
    encodeNext();
    // The picture it waited with is gone (its encoder was let go or replaced meanwhile).
    if (!encoder_built_)
        leaveEncoderPlace();
}

void ClientSessionDesktop::leaveEncoderPlace()
{
    const Place place = std::exchange(encoder_place_, Place::NONE);
    place_time_over_ = false;
    ClientBudget& places = ClientBudget::newEncoders();
    if (place == Place::WAITING)
        places.cancel(place_waiter_.get());
    else if (place == Place::HELD)
    {
        restoreEncodeThread();
        places.give(ClientBudget::kNewEncoderAccount, 1);
    }
}

void ClientSessionDesktop::raiseEncodeThread()
{
    const pid_t thread_id = encodeThreadId();
    const std::optional<int> nice = base::threadNice(thread_id);
    if (!nice || encode_thread_nice_)
        return;
    threads_before_raise_ = base::processThreadIds();
    // An account without the right to raise it codes at its own pace.
    if (!base::setThreadNice(thread_id, *nice - kPlaceNiceRaise))
        return;
    encode_thread_nice_ = nice;
    raised_nice_ = base::threadNice(thread_id).value_or(*nice - kPlaceNiceRaise);
}

void ClientSessionDesktop::restoreEncodeThread()
{
    if (!encode_thread_nice_)
        return;
    const int nice = *std::exchange(encode_thread_nice_, std::nullopt);
    base::setThreadNice(encodeThreadId(), nice);
    // A codec that started threads of its own for the first picture (several workers for a
    // large screen) would otherwise keep them ahead of every other client's for good.
    for (pid_t thread_id : base::processThreadIds())
    {
        if (!std::binary_search(threads_before_raise_.begin(), threads_before_raise_.end(),
                                thread_id) &&
            base::threadNice(thread_id) == raised_nice_)
        {
            base::setThreadNice(thread_id, nice);
        }
    }
    threads_before_raise_.clear();
}

void ClientSessionDesktop::watchPlaceTime()
{
    place_timed_ = true;
    std::weak_ptr<ClientSessionDesktop*> alive = alive_;
    task_runner_->postDelayedTask([alive, turn = place_turn_]()
    {
        std::shared_ptr<ClientSessionDesktop*> self = alive.lock();
        if (self)
            (*self)->onPlaceTime(turn);
    }, g_stalled_link_time);
}

void ClientSessionDesktop::watchFirstPicture()
{
    std::weak_ptr<ClientSessionDesktop*> alive = alive_;
    task_runner_->postDelayedTask([alive, turn = place_turn_]()
    {
        std::shared_ptr<ClientSessionDesktop*> self = alive.lock();
        if (self)
            (*self)->onFirstPictureLook(turn);
    }, kFirstPicturePoll);
}

void ClientSessionDesktop::onFirstPictureLook(uint64_t turn)
{
    if (turn != place_turn_ || encoder_place_ != Place::HELD)
        return;
    if (hasTakenFirstPicture())
        leaveEncoderPlace();
    else
        watchFirstPicture();
}

bool ClientSessionDesktop::hasTakenFirstPicture()
{
    if (!first_picture_message_ || messagesWritten() < first_picture_message_)
        return false;
    // Where the picture ends in the connection's bytes: no further than all that was written
    // by the time it was.
    if (!first_picture_end_)
        first_picture_end_ = bytesAcknowledged() + unacknowledgedBytes();
    return bytesAcknowledged() >= *first_picture_end_ && hasReadSince(place_acknowledged_);
}

void ClientSessionDesktop::onPlaceTime(uint64_t turn)
{
    if (turn != place_turn_ || encoder_place_ != Place::HELD)
        return;
    place_time_over_ = true;
    // A link that has not caught up keeps the place until the stall watch finds it moving or
    // lets its encoder go.
    if (!unwritten_frames_.empty() || unacknowledgedBytes())
        watchStalledLink();
    else
        leaveEncoderPlace();
}

void ClientSessionDesktop::onWritten(size_t /* pending */)
{
    size_t written = 0;
    while (!unwritten_frames_.empty() && unwritten_frames_.front().message <= messagesWritten())
    {
        written += unwritten_frames_.front().bytes;
        unwritten_frames_.pop_front();
    }
    if (written)
    {
        unwritten_frame_bytes_ -= written;
        FrameBacklog& backlog = FrameBacklog::service();
        backlog.remove(written);
        backlog.stalledWritten(this, written);
    }

    // A client that reads has its first picture the moment it is written and acknowledged: the
    // next new encoder goes on without waiting for the looks.
    if (encoder_place_ == Place::HELD && hasTakenFirstPicture())
        leaveEncoderPlace();

    sendHeld();
    encodeNext();
}

void ClientSessionDesktop::onBudgetTaken()
{
    sendHeld();
}

size_t ClientSessionDesktop::heldBytes() const
{
    size_t bytes = 0;
    for (const auto& message : held_)
        bytes += message ? message->size() : 0;
    return bytes;
}

bool ClientSessionDesktop::isBehind() const
{
    return unwrittenBytes() > kUnwrittenBound;
}

void ClientSessionDesktop::sendLatest(Latest kind, std::shared_ptr<const base::ByteArray> message)
{
    // The desktop serves every client and is read on whatever one of them does: a client that
    // is behind keeps only the newest message of each kind.
    held_[static_cast<size_t>(kind)] = std::move(message);
    sendHeld();
}

void ClientSessionDesktop::sendHeld()
{
    for (size_t index = 0; index < held_.size(); ++index)
    {
        if (isBehind() || state() == State::FINISHED)
            return;

        std::shared_ptr<const base::ByteArray>& held = held_[index];
        if (!held)
            continue;

        // Beyond the client's own bound the bytes come from the service's budget, for one kind
        // at a time; the others go on meanwhile as far as they fit.
        const Latest kind = static_cast<Latest>(index);
        const bool budget_kind = budget_kind_ == kind;
        if (unwrittenBytes() + held->size() > kUnwrittenBound)
        {
            if (budget_kind_ && !budget_kind)
                continue;
            if (!takeBudget(held->size()))
            {
                budget_kind_ = kind;
                continue;
            }
        }

        // Shared with the other clients until the channel seals its own copy to write it.
        sendTaken(std::move(held));
        if (budget_kind)
        {
            // It may have gone within the client's own bound after all.
            budget_kind_.reset();
            dropBudget();
        }
    }
}

void ClientSessionDesktop::watchDrain()
{
    if (drain_watched_)
        return;
    drain_watched_ = true;

    std::weak_ptr<ClientSessionDesktop*> alive = alive_;
    task_runner_->postDelayedTask([alive]()
    {
        std::shared_ptr<ClientSessionDesktop*> self = alive.lock();
        if (!self)
            return;
        (*self)->drain_watched_ = false;
        (*self)->encodeNext();
    }, kDrainPoll);
}

void ClientSessionDesktop::watchStalledLink()
{
    if (stall_watched_ || !encoders_ || !encoders_->video_encoder)
        return;
    stall_watched_ = true;

    std::weak_ptr<ClientSessionDesktop*> alive = alive_;
    task_runner_->postDelayedTask(
        [alive, written = messagesWritten(), acknowledged = bytesAcknowledged()]()
    {
        std::shared_ptr<ClientSessionDesktop*> self = alive.lock();
        if (self)
            (*self)->onStalledLinkTime(written, acknowledged);
    }, g_stalled_link_time);
}

void ClientSessionDesktop::onStalledLinkTime(uint64_t messages_written, uint64_t acknowledged)
{
    stall_watched_ = false;
    if (!encoders_ || !encoders_->video_encoder)
        return;

    // A full link is judged; so is a new encoder's whose time with the place is over and that
    // has not caught up (a frame unwritten, or bytes the client's end has not acknowledged).
    const bool on_trial = encoder_place_ == Place::HELD && place_time_over_;
    const bool full = !mayTakeFrame();
    const bool behind =
        full || (on_trial && (!unwritten_frames_.empty() || unacknowledgedBytes()));
    // The client's end took bytes. A message written shows it too once the link is full, but not
    // for a new encoder: the socket's send buffer takes megabytes before it is full. Nor does a
    // few kilobytes more: the system of a client that reads nothing still makes room now and then
    // by packing what it holds.
    const uint64_t taken = bytesAcknowledged() - acknowledged;
    const bool moving = on_trial ? taken >= kMovingLinkBytes
                                 : taken || messages_written != messagesWritten();

    // A frame still with the encoder: look again later.
    if (behind && !moving && encoding_)
    {
        watchStalledLink();
        return;
    }

    // Caught up, or behind but moving: the link keeps up (a full one is looked at again later),
    // and a new encoder lets its place go to the next.
    if (!behind || moving)
    {
        if (on_trial)
            leaveEncoderPlace();
        if (full)
            watchStalledLink();
        return;
    }

    leaveEncoderPlace();

    LOG(INFO) << "The client's link wrote nothing for " << g_stalled_link_time.count()
              << " ms: its video encoder is let go until it moves";
    // The encode thread has no frame, so it does not use the encoders now. The picture that
    // waited goes too, so that the shared copy can be written again.
    encoders_->video_encoder.reset();
    encoders_->packet = proto::VideoPacket();
    encoders_->started = false;
    frame_missed_ = true;
    link_stalled_ = true;
    screen_skipped_ = false;
    pending_frame_.reset();
    pending_region_.clear();
    giveUpQueuedFrames();
    // A clipboard that waits for the budget's room waits behind the clients that read from now.
    if (isWaitingForBudget())
        sendHeld();
    // One it holds goes to a client of another account that waits, now or when one comes.
    onLinkFoundStalled();
    // What its link still holds counts among the stalled links' frames until it is written.
    FrameBacklog::service().addStalled(this, unwritten_frame_bytes_);
    base::releaseFreeMemory();
}

void ClientSessionDesktop::giveUpQueuedFrames()
{
    // The frames behind the one its link has begun are never wanted: once it moves, the client
    // gets the new encoder's whole picture. Those given up are the last ones not given up yet.
    size_t count = cancelPaced();
    DCHECK_LE(count, unwritten_frames_.size());
    size_t bytes = 0;
    for (auto it = unwritten_frames_.rbegin(); count && it != unwritten_frames_.rend(); ++it)
    {
        if (!it->bytes)
            continue;
        bytes += std::exchange(it->bytes, 0);
        --count;
    }
    if (!bytes)
        return;

    unwritten_frame_bytes_ -= bytes;
    FrameBacklog::service().remove(bytes);

    // A cursor shape one of them carried would never reach the client, while later messages may
    // name it in the cache both ends keep: a new cache, and the last shape goes again with the
    // next message.
    if (encoders_->cursor_encoder)
    {
        encoders_->cursor_encoder = std::make_unique<base::CursorEncoder>();
        if (!pending_cursor_)
            pending_cursor_ = last_cursor_;
    }
}

void ClientSessionDesktop::onStalledDropped()
{
    LOG(WARNING) << "The client's link stalled with " << unwritten_frame_bytes_
                 << " bytes of frames while the service holds too many for stalled links: "
                 << "it is disconnected";
    stop();
}

void ClientSessionDesktop::encodeAudio(const proto::AudioPacket& audio_packet)
{
    // Sound that cannot go now is of no use later.
    if (!audio_encoder_ || isBehind())
        return;

    outgoing_message_.Clear();
    if (audio_encoder_->encode(audio_packet, outgoing_message_.mutable_audio_packet()))
        sendMessage(outgoing_message_);
}

void ClientSessionDesktop::setCursorPosition(const proto::CursorPosition& cursor_position)
{
    if (!desktop_session_config_.cursor_position)
        return;

    const double scale_x = scale_x_;
    const double scale_y = scale_y_;
    // Nothing to place the cursor on before the first scaled frame.
    if (scale_x <= 0 || scale_y <= 0)
        return;

    outgoing_message_.Clear();
    proto::CursorPosition* position = outgoing_message_.mutable_cursor_position();
    position->set_x(scale(cursor_position.x(), scale_x));
    position->set_y(scale(cursor_position.y(), scale_y));
    sendLatest(Latest::CURSOR_POSITION,
               std::make_shared<const base::ByteArray>(serialize(outgoing_message_)));
}

void ClientSessionDesktop::setScreenList(const proto::ScreenList& list)
{
    // A message of its own: the shared one would keep the capacity of a large list.
    proto::HostToClient message;
    proto::DesktopExtension* extension = message.mutable_extension();
    extension->set_name(kSelectScreenExtension);
    extension->set_data(list.SerializeAsString());
    sendLatest(Latest::SCREEN_LIST, std::make_shared<const base::ByteArray>(serialize(message)));
}

void ClientSessionDesktop::injectClipboardEvent(std::shared_ptr<const base::ByteArray> message)
{
    if (!isManage())
    {
        LOG(WARNING) << "Clipboard event can only be handled in a desktop manage session";
        return;
    }
    sendLatest(Latest::CLIPBOARD, std::move(message));
}

// static
std::shared_ptr<const base::ByteArray> ClientSessionDesktop::serializeClipboardEvent(
    const proto::ClipboardEvent& event)
{
    // Serialized from the event itself, lent to a message of its own: a clipboard of megabytes
    // is not copied into a message first.
    proto::HostToClient message;
    ReleaseOnExit take_back(
        [&message]() noexcept { message.unsafe_arena_release_clipboard_event(); });
    message.unsafe_arena_set_allocated_clipboard_event(const_cast<proto::ClipboardEvent*>(&event));
    return std::make_shared<const base::ByteArray>(serialize(message));
}

// static
bool ClientSessionDesktop::isPlainClipboardEvent(const base::ByteArray& desktop_message)
{
    if (desktop_message.size() >= static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;

    google::protobuf::io::CodedInputStream input(desktop_message.data(),
                                                 static_cast<int>(desktop_message.size()));
    uint32_t length = 0;
    if (!input.ExpectTag(kDesktopClipboardTag) || !readFieldLength(&input, &length) ||
        static_cast<int>(length) != input.BytesUntilLimit())
    {
        return false;
    }

    // The serializer writes the fields in order and leaves an empty one out.
    if (input.ExpectTag(kMimeTypeTag))
    {
        if (!readFieldLength(&input, &length) || !length)
            return false;
        const std::string_view mime_type(
            reinterpret_cast<const char*>(desktop_message.data()) + input.CurrentPosition(),
            length);
        if (base::toValidUtf8(mime_type) != mime_type)
            return false;
        input.Skip(static_cast<int>(length));
    }
    if (input.ExpectTag(kDataTag))
    {
        if (!readFieldLength(&input, &length) || !length)
            return false;
        input.Skip(static_cast<int>(length));
    }
    return input.BytesUntilLimit() == 0;
}

// static
std::shared_ptr<const base::ByteArray> ClientSessionDesktop::clipboardEventFromDesktop(
    base::ByteArray&& desktop_message)
{
    DCHECK(isPlainClipboardEvent(desktop_message));
    desktop_message[0] = static_cast<uint8_t>(kClientClipboardTag);
    return std::make_shared<const base::ByteArray>(std::move(desktop_message));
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
    // The picture the capture gives again is unchanged; it still goes whole, at the new size.
    if (encoders_)
        encoders_->started = false;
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
