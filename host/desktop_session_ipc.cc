/*
 * Carries requests to a desktop agent over an IPC channel and hands what the agent captures to the
 * delegate. Outgoing calls fill one reused message and send it; incoming messages are parsed into
 * another and dispatched by kind. Capture runs as a loop: captureScreen() asks for the first
 * frame, and onScreenCaptured() asks for the next after each reply. Pixels stay in shared memory,
 * so a buffer must be announced before a frame can name it. The last frame, cursor and screen list
 * are kept so that the picture can be delivered again without the agent.
 */
#include "host/desktop_session_ipc.h"

#include "base/desktop/frame.h"
#include "base/desktop/mouse_cursor.h"
#include "base/ipc/shared_memory.h"
#include "base/logging.h"
#include "host/client_session_desktop.h"
#include "proto/desktop_internal.pb.h"
#include "proto/serialization.h"

#include <algorithm>

namespace host {

namespace {

// The row stride, the frame and cursor size checks and the buffer budget all use this value, so it
// has to agree with the ARGB format given to the frames.
constexpr int kBytesPerPixel = 4;

// Clips an announced rectangle to the frame in 64-bit arithmetic, so no announced value can
// overflow; null when nothing of it lies inside.
std::optional<base::Rect> clipToFrame(const proto::Rect& rect, const base::Size& size)
{
    const int64_t left = std::max<int64_t>(rect.x(), 0);
    const int64_t top = std::max<int64_t>(rect.y(), 0);
    // For a frame 800 wide, x = -10 with width 50 gives left 0 and right 40; x = 790 with the same
    // width gives left 790 and right 800.
    const int64_t right =
        std::min<int64_t>(static_cast<int64_t>(rect.x()) + rect.width(), size.width());
    const int64_t bottom =
        std::min<int64_t>(static_cast<int64_t>(rect.y()) + rect.height(), size.height());

    // A rectangle of zero or negative width or height ends here too, because its far edge is not
    // beyond its near one.
    if (left >= right || top >= bottom)
        return std::nullopt;

    // Both edges of each axis now lie between 0 and the frame's size, so the narrowing casts lose
    // nothing.
    return base::Rect::makeLTRB(static_cast<int32_t>(left), static_cast<int32_t>(top),
                                static_cast<int32_t>(right), static_cast<int32_t>(bottom));
}

// True when every screen of |screen_list|, and the desktop they make together, is at most
// DesktopSessionIpc::kMaxDesktopSide on each side.
bool fitsMaxDesktop(const proto::ScreenList& screen_list)
{
    constexpr int64_t kMaxSide = DesktopSessionIpc::kMaxDesktopSide;
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
    bool first = true;
    for (const proto::Screen& screen : screen_list.screen())
    {
        const int64_t x = screen.position().x();
        const int64_t y = screen.position().y();
        const int64_t width = screen.resolution().width();
        const int64_t height = screen.resolution().height();
        if (width > kMaxSide || height > kMaxSide)
            return false;
        // The first screen sets the bounds, since starting from zero would count the gap to the
        // origin. Two screens 1920 wide at x = 1920 and x = 3840 span 5760 - 1920 = 3840, not
        // 5760.
        left = first ? x : std::min(left, x);
        top = first ? y : std::min(top, y);
        right = first ? x + width : std::max(right, x + width);
        bottom = first ? y + height : std::max(bottom, y + height);
        first = false;
    }
    // The extent is limited, not the position, so screens at negative coordinates are measured
    // correctly. An empty list has an extent of 0 and passes.
    return right - left <= kMaxSide && bottom - top <= kMaxSide;
}

} // namespace

// One announced buffer, mapped once; frames made over it share the mapping.
class DesktopSessionIpc::SharedBuffer final : public base::SharedMemoryBase
{
public:
    explicit SharedBuffer(std::shared_ptr<base::SharedMemory> shared_memory)
        : shared_memory_(std::move(shared_memory))
    {
        // Nothing.
    }

    // Makes a second wrapper over the same mapping without mapping again. A frame owns such a
    // wrapper, so its pixels stay readable after the entry in shared_buffers_ is erased.
    std::unique_ptr<SharedBuffer> share() const
    {
        return std::make_unique<SharedBuffer>(shared_memory_);
    }

    void* data() final { return shared_memory_->data(); }
    Handle handle() const final { return shared_memory_->handle(); }
    int id() const final { return shared_memory_->id(); }
    size_t size() const final { return shared_memory_->size(); }

private:
    // Shared by the wrapper in the map and those inside frames; the mapping goes when the last of
    // them does.
    std::shared_ptr<base::SharedMemory> shared_memory_;
};

namespace {

// A frame read in place from an agent's buffer; it keeps the mapping alive.
class SharedBufferFrame final : public base::Frame
{
public:
    // The base class is initialized before buffer_, so the data pointer and buffer.get() are read
    // while the argument still owns the wrapper. Moving the unique_ptr afterwards leaves the
    // wrapper at the same address, so the pointers given to the base stay valid. Rows are packed
    // without padding: a width of 1920 gives a stride of 7680 bytes, which matches the size check
    // in onScreenCaptured().
    SharedBufferFrame(const base::Size& size, std::unique_ptr<DesktopSessionIpc::SharedBuffer> buffer)
        : base::Frame(size, base::PixelFormat::ARGB(), size.width() * kBytesPerPixel,
                      static_cast<uint8_t*>(buffer->data()), buffer.get()),
          buffer_(std::move(buffer))
    {
        // Nothing.
    }

private:
    std::unique_ptr<DesktopSessionIpc::SharedBuffer> buffer_;
};

} // namespace

// Both message objects are allocated once here and reused for the life of the session, so each use
// has to clear or overwrite what the previous one left.
DesktopSessionIpc::DesktopSessionIpc(std::unique_ptr<base::IpcChannel> channel,
                                     Delegate* delegate)
    : channel_(std::move(channel)),
      delegate_(delegate),
      outgoing_message_(std::make_unique<proto::internal::ServiceToDesktop>()),
      incoming_message_(std::make_unique<proto::internal::DesktopToService>())
{
    LOG(INFO) << "Ctor";
    DCHECK(channel_);
}

DesktopSessionIpc::~DesktopSessionIpc()
{
    LOG(INFO) << "Dtor";
    outgoing_message_.reset();
    incoming_message_.reset();
    last_screen_list_.reset();
    last_mouse_cursor_.reset();
    last_frame_.reset();
    shared_buffers_.clear();
    channel_.reset();
}

void DesktopSessionIpc::start()
{
    LOG(INFO) << "Start IPC desktop session";

    // Without a delegate the channel is left without this listener and is not resumed from here.
    if (!delegate_)
    {
        LOG(WARNING) << "Invalid delegate";
        return;
    }

    // The listener is set before reading resumes, so that a message which arrives at once finds
    // its receiver.
    channel_->setListener(this);
    channel_->resume();

    delegate_->onDesktopSessionStarted();
}

void DesktopSessionIpc::stop()
{
    LOG(INFO) << "Stop IPC desktop session";
    // Only the delegate is let go. The channel stays open with this object as its listener, and
    // later messages are discarded in onMessageReceived() until the session is destroyed.
    delegate_ = nullptr;
}

void DesktopSessionIpc::control(Control action)
{
    LOG(INFO) << "Send CONTROL with action: " << controlToString(action);

    outgoing_message_->Clear();
    // The action is cast by number, so the values of Control and of the protobuf enum must stay
    // equal.
    outgoing_message_->mutable_control()->set_action(
        static_cast<proto::internal::DesktopControl::Action>(action));
    sendMessage();
}

void DesktopSessionIpc::configure(const Config& config)
{
    LOG(INFO) << "Send CONFIGURE";

    outgoing_message_->Clear();
    proto::internal::Configure* configure = outgoing_message_->mutable_configure();
    // The options are copied one by one: an option added to Config reaches the agent only if it is
    // also copied here.
    configure->set_disable_font_smoothing(config.disable_font_smoothing);
    configure->set_disable_wallpaper(config.disable_wallpaper);
    configure->set_disable_effects(config.disable_effects);
    configure->set_block_input(config.block_input);
    configure->set_lock_at_disconnect(config.lock_at_disconnect);
    configure->set_clear_clipboard(config.clear_clipboard);
    configure->set_cursor_position(config.cursor_position);
    configure->set_audio(config.audio);
    sendMessage();
}

void DesktopSessionIpc::selectScreen(const proto::Screen& screen)
{
    LOG(INFO) << "Send SELECT_SCREEN";

    outgoing_message_->Clear();
    outgoing_message_->mutable_select_source()->mutable_screen()->CopyFrom(screen);
    sendMessage();
}

void DesktopSessionIpc::captureScreen()
{
    // With no frame yet there is nothing to show, so the agent is asked for one with interval 0.
    // Once a frame exists no request is sent from here, because onScreenCaptured() already keeps
    // one going.
    if (!last_frame_)
    {
        sendNextScreenCapture(0);
        return;
    }

    // The whole frame is marked as changed, so that a receiver without the earlier picture gets
    // all of it and not just the last changes. The mark stays on last_frame_ until a new frame
    // replaces it.
    const base::Size& size = last_frame_->size();
    if (size.width() > 0 && size.height() > 0)
        last_frame_->updatedRegion()->addRect(base::Rect::makeSize(size));

    if (!delegate_)
    {
        LOG(WARNING) << "Invalid delegate";
        return;
    }

    if (last_screen_list_)
    {
        LOG(INFO) << "Has last screen list";
        delegate_->onScreenListChanged(*last_screen_list_);
    }
    else
    {
        LOG(INFO) << "No last screen list";
    }

    // The screen list has gone out before the picture it describes. The cursor is null if the
    // agent has not yet sent a valid one.
    delegate_->onScreenCaptured(last_frame_.get(), last_mouse_cursor_.get());
}

void DesktopSessionIpc::repeatCapture()
{
    // Delivers the kept frame with its updated region as it stands, unlike captureScreen(), which
    // marks everything. The null cursor means that no new cursor comes with it, and the agent is
    // not asked for anything.
    if (last_frame_ && delegate_)
        delegate_->onScreenCaptured(last_frame_.get(), nullptr);
}

void DesktopSessionIpc::injectKeyEvent(const proto::KeyEvent& event)
{
    outgoing_message_->Clear();
    outgoing_message_->mutable_key_event()->CopyFrom(event);
    sendMessage();
}

void DesktopSessionIpc::injectTextEvent(const proto::TextEvent& event)
{
    outgoing_message_->Clear();
    outgoing_message_->mutable_text_event()->CopyFrom(event);
    sendMessage();
}

void DesktopSessionIpc::injectMouseEvent(const proto::MouseEvent& event)
{
    outgoing_message_->Clear();
    outgoing_message_->mutable_mouse_event()->CopyFrom(event);
    sendMessage();
}

void DesktopSessionIpc::injectClipboardEvent(const proto::ClipboardEvent& event)
{
    outgoing_message_->Clear();
    outgoing_message_->mutable_clipboard_event()->CopyFrom(event);
    sendMessage();
}

void DesktopSessionIpc::onDisconnected()
{
    LOG(INFO) << "IPC channel disconnected";

    if (!delegate_)
    {
        LOG(WARNING) << "Invalid delegate";
        return;
    }

    // Nothing here is touched after this call: the manager answers it by detaching this session
    // and queueing its deletion.
    delegate_->onDesktopSessionStopped();
}

void DesktopSessionIpc::onMessageReceived(const base::ByteArray& buffer)
{
    if (!delegate_)
    {
        LOG(INFO) << "Invalid delegate";
        return;
    }

    // A large clipboard as the agent writes it goes to the clients in the buffer it was read
    // into: the service never holds its text twice.
    if (buffer.size() > base::IpcChannel::kKeptReadBuffer &&
        ClientSessionDesktop::isPlainClipboardEvent(buffer))
    {
        // takeMessage() moves the bytes out of the channel, so |buffer| must not be read after it;
        // hence the return without parsing.
        delegate_->onClipboardEvent(
            ClientSessionDesktop::clipboardEventFromDesktop(channel_->takeMessage()));
        return;
    }

    if (!base::parse(buffer, incoming_message_.get()))
    {
        LOG(ERROR) << "Invalid message from desktop";
        return;
    }
    // Any other large message is parsed now: its bytes go before the clients' copy is made.
    if (buffer.size() > base::IpcChannel::kKeptReadBuffer)
        channel_->takeMessage();

    // One kind is handled per message, the first that matches in this chain.
    if (incoming_message_->has_screen_captured())
    {
        onScreenCaptured(incoming_message_->screen_captured());
    }
    else if (incoming_message_->has_audio_packet())
    {
        delegate_->onAudioCaptured(incoming_message_->audio_packet());
    }
    else if (incoming_message_->has_cursor_position())
    {
        delegate_->onCursorPositionChanged(incoming_message_->cursor_position());
    }
    else if (incoming_message_->has_screen_list())
    {
        // Checked before it is stored, because last_screen_list_ later sets the buffer budget. A
        // list that fails never replaces the previous one.
        if (!fitsMaxDesktop(incoming_message_->screen_list()))
        {
            dropAgent("screens larger than the largest desktop served");
            return;
        }
        // Takes the list out of the parsed message without a copy and frees the previous one. The
        // budget changes only for buffers announced from now on; those already held are not
        // measured again.
        last_screen_list_.reset(incoming_message_->release_screen_list());
        delegate_->onScreenListChanged(*last_screen_list_);
    }
    else if (incoming_message_->has_shared_buffer())
    {
        const proto::internal::SharedBuffer& shared_buffer = incoming_message_->shared_buffer();
        switch (shared_buffer.type())
        {
            case proto::internal::SharedBuffer::CREATE:
                // The descriptor travels beside the message, not in it, so it is taken from the
                // channel while its own announcement is being handled.
                onCreateSharedBuffer(shared_buffer.shared_buffer_id(), channel_->takeDescriptor());
                break;

            case proto::internal::SharedBuffer::RELEASE:
                onReleaseSharedBuffer(shared_buffer.shared_buffer_id());
                break;

            default:
                break;
        }
    }
    else if (incoming_message_->has_clipboard_event())
    {
        std::shared_ptr<const base::ByteArray> message =
            ClientSessionDesktop::serializeClipboardEvent(incoming_message_->clipboard_event());
        // The clients are given their serialized copy: the text is not kept until the next
        // clipboard.
        incoming_message_->clear_clipboard_event();
        delegate_->onClipboardEvent(std::move(message));
    }
    else
    {
        LOG(ERROR) << "Unhandled message from desktop";
    }
}

void DesktopSessionIpc::onScreenCaptured(const proto::internal::ScreenCaptured& screen_captured)
{
    // Each stays null if its part is absent or refused. The two are judged separately, so a bad
    // cursor does not hold back a good frame.
    const base::Frame* frame = nullptr;
    const base::MouseCursor* mouse_cursor = nullptr;

    if (screen_captured.has_frame())
    {
        const proto::internal::DesktopFrame& desktop_frame = screen_captured.frame();
        const int buffer_id = desktop_frame.shared_buffer_id();

        // An unknown id costs only this frame: the link stays up and the next capture is still
        // requested.
        auto result = shared_buffers_.find(buffer_id);
        if (result == shared_buffers_.end())
        {
            LOG(ERROR) << "Failed to find the shared buffer " << buffer_id;
        }
        else
        {
            const int32_t width = desktop_frame.width();
            const int32_t height = desktop_frame.height();
            // Negative sides count as 0, since a cast to unsigned would make them huge. Even two
            // sides of 2^31 - 1 times 4 bytes stay below 2^64, so the product cannot wrap. A frame
            // of 1920 x 1080 needs 8294400 bytes.
            const uint64_t needed = static_cast<uint64_t>(width > 0 ? width : 0) *
                static_cast<uint64_t>(height > 0 ? height : 0) * kBytesPerPixel;

            if (width <= 0 || height <= 0 || width > kMaxDesktopSide ||
                height > kMaxDesktopSide || needed > result->second->size())
            {
                LOG(ERROR) << "Frame of " << width << "x" << height
                           << " does not fit the shared buffer " << buffer_id << " of "
                           << result->second->size() << " bytes";
            }
            else
            {
                const base::Size size(width, height);
                // Each capture gets a new frame object over the existing mapping, and the old one
                // is released. A refused frame does not come this far, so last_frame_ then keeps
                // the last good picture.
                last_frame_ = std::make_unique<SharedBufferFrame>(size, result->second->share());
                last_frame_->setCapturerType(
                    static_cast<base::ScreenCapturer::Type>(desktop_frame.capturer_type()));

                for (const proto::Rect& dirty_rect : desktop_frame.dirty_rect())
                {
                    std::optional<base::Rect> rect = clipToFrame(dirty_rect, size);
                    if (rect.has_value())
                        last_frame_->updatedRegion()->addRect(*rect);
                }

                frame = last_frame_.get();
            }
        }
    }

    if (screen_captured.has_mouse_cursor())
    {
        const proto::internal::MouseCursor& cursor = screen_captured.mouse_cursor();
        const int32_t width = cursor.width();
        const int32_t height = cursor.height();

        // The image must match its size exactly: 32 x 32 needs 4096 bytes, no more and no fewer.
        // The sign tests come first, so the casts only see positive values.
        if (width <= 0 || height <= 0 ||
            static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * kBytesPerPixel !=
                cursor.data().size())
        {
            LOG(ERROR) << "Cursor of " << width << "x" << height << " with "
                       << cursor.data().size() << " bytes of image refused";
        }
        else
        {
            // Copied, unlike the frame's pixels, because the cursor is kept after the reused
            // incoming message has been overwritten.
            base::ByteArray image(cursor.data().begin(), cursor.data().end());
            last_mouse_cursor_ = std::make_unique<base::MouseCursor>(
                std::move(image), base::Size(width, height),
                base::Point(cursor.hotspot_x(), cursor.hotspot_y()),
                base::Point(cursor.dpi_x(), cursor.dpi_y()));
            mouse_cursor = last_mouse_cursor_.get();
        }
    }

    // Called even when both pointers are null. The objects stay owned by this session and are
    // replaced by the next valid frame or cursor, so a delegate must not keep the pointers.
    if (delegate_)
        delegate_->onScreenCaptured(frame, mouse_cursor);
    else
        LOG(WARNING) << "Invalid delegate";

    // The delegate may have stopped this session; the agent still waits for its next request.
    sendNextScreenCapture(kUpdateInterval);
}

void DesktopSessionIpc::onCreateSharedBuffer(int shared_buffer_id, base::ScopedFd handle)
{
    LOG(INFO) << "Shared memory created: " << shared_buffer_id;

    // A repeated id keeps its first mapping and is not counted twice. After a drop nothing more is
    // mapped.
    if (dropped_ || shared_buffers_.contains(shared_buffer_id))
        return;

    // Measured before anything is mapped: an agent can announce blocks of any size or number.
    const uint64_t size = base::SharedMemory::sealedSize(handle);
    const uint64_t budget = sharedBufferBudget(last_screen_list_.get());
    // The byte budget alone would not limit the number of small blocks. With 32 held, the next one
    // announced drops the agent.
    if (shared_buffers_.size() >= kMaxSharedBuffers)
    {
        dropAgent("too many shared buffers");
        return;
    }
    // |size| is compared alone first, so that a huge value cannot wrap the sum and slip under the
    // budget.
    if (size > budget || shared_bytes_ + size > budget)
    {
        LOG(ERROR) << "Shared buffer " << shared_buffer_id << " of " << size << " bytes with "
                   << shared_bytes_ << " bytes held exceeds " << budget << " bytes";
        dropAgent("shared buffers larger than its screens need");
        return;
    }

    std::unique_ptr<base::SharedMemory> shared_memory =
        base::SharedMemory::open(shared_buffer_id, std::move(handle), nullptr);
    // A failed mapping does not drop the agent; frames that name this id are refused later because
    // it is not in the map.
    if (!shared_memory)
    {
        LOG(ERROR) << "Failed to create the shared buffer " << shared_buffer_id;
        return;
    }

    // Counts the size of the mapped object, the same value that onReleaseSharedBuffer() subtracts,
    // so the total returns to 0 when all buffers are gone.
    shared_bytes_ += shared_memory->size();
    shared_buffers_.emplace(shared_buffer_id, std::make_unique<SharedBuffer>(
        std::shared_ptr<base::SharedMemory>(std::move(shared_memory))));
}

void DesktopSessionIpc::onReleaseSharedBuffer(int shared_buffer_id)
{
    LOG(INFO) << "Shared memory destroyed: " << shared_buffer_id;

    auto it = shared_buffers_.find(shared_buffer_id);
    if (it != shared_buffers_.end())
    {
        // Subtracted before the erase, which destroys the buffer and invalidates |it|.
        shared_bytes_ -= it->second->size();
        shared_buffers_.erase(it);
    }
    // While other buffers remain, last_frame_ may still show a released one through its own share
    // of the mapping. With none left it is cleared, so the next captureScreen() asks the agent for
    // a new frame.
    if (shared_buffers_.empty())
    {
        LOG(INFO) << "Reset last frame";
        last_frame_.reset();
    }
}

void DesktopSessionIpc::dropAgent(const char* reason)
{
    LOG(ERROR) << "Desktop agent dropped: " << reason;

    // Stays set for the rest of this object's life, so onCreateSharedBuffer() ignores later
    // announcements.
    dropped_ = true;
    channel_->disconnect();
    last_frame_.reset();
    shared_buffers_.clear();
    shared_bytes_ = 0;

    // Told last, when the buffers and the byte count are already cleared. The report is the same
    // as for a lost connection, so the manager needs no separate path for it.
    if (delegate_)
        delegate_->onDesktopSessionStopped();
}

// static
uint64_t DesktopSessionIpc::sharedBufferBudget(const proto::ScreenList* screen_list)
{
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
    // Without a list both extents stay 0 and are raised to the minimum desktop below.
    if (screen_list)
    {
        bool first = true;
        for (const proto::Screen& screen : screen_list->screen())
        {
            const int64_t x = screen.position().x();
            const int64_t y = screen.position().y();
            // Clamped here as well, because this public function may be given a list that has not
            // passed fitsMaxDesktop().
            const int64_t width = std::clamp<int64_t>(screen.resolution().width(), 0, kMaxDesktopSide);
            const int64_t height = std::clamp<int64_t>(screen.resolution().height(), 0, kMaxDesktopSide);
            left = first ? x : std::min(left, x);
            top = first ? y : std::min(top, y);
            right = first ? x + width : std::max(right, x + width);
            bottom = first ? y + height : std::max(bottom, y + height);
            first = false;
        }
    }

    // The rectangle around all screens counts, gaps included. Two 1920 x 1080 screens side by side
    // make 3840 x 1080, which is raised to 7680 x 4320.
    const uint64_t width = static_cast<uint64_t>(
        std::clamp<int64_t>(right - left, kMinDesktopWidth, kMaxDesktopSide));
    const uint64_t height = static_cast<uint64_t>(
        std::clamp<int64_t>(bottom - top, kMinDesktopHeight, kMaxDesktopSide));
    // The smallest budget is 2 * 7680 * 4320 * 4 + 262144 = 265682944 bytes; the largest, at 16384
    // x 16384, is 2147745792. The second does not fit a signed 32-bit value, hence the 64-bit
    // operands.
    return 2 * width * height * kBytesPerPixel + kCursorBytes;
}

void DesktopSessionIpc::sendNextScreenCapture(uint32_t update_interval)
{
    outgoing_message_->Clear();
    outgoing_message_->mutable_next_screen_capture()->set_update_interval(update_interval);
    sendMessage();
}

void DesktopSessionIpc::sendMessage()
{
    // Serialized on the spot, so the caller may clear outgoing_message_ for the next message once
    // this returns.
    channel_->send(base::serialize(*outgoing_message_));
}

} // namespace host
