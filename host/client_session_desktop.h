#ifndef HOST_CLIENT_SESSION_DESKTOP_H
#define HOST_CLIENT_SESSION_DESKTOP_H

#include "base/desktop/geometry.h"
#include "base/desktop/region.h"
#include "base/memory/local_memory.h"
#include "host/client_session.h"
#include "host/desktop_session.h"
#include "host/frame_backlog.h"
#include "proto/desktop_session.pb.h"

#include <sys/types.h>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace base {
class AudioEncoder;
class Frame;
class MouseCursor;
class TaskRunner;
class Thread;
class VideoEncoder;
} // namespace base

namespace proto {
class DesktopConfig;
class DesktopExtension;
class ScreenList;
} // namespace proto

namespace host {

class DesktopSessionProxy;

// Serves a desktop-manage or desktop-view client: applies its configuration, encodes the shared
// desktop's frames, cursor and audio for it alone, and passes its input and extensions on to the
// desktop through the user session's proxy. Frames are encoded on a thread of the session's own,
// one at a time and always the newest: a client whose link has more than a couple of frames
// still unwritten gets none until they leave, and the next frame it gets carries everything that
// changed meanwhile. What the desktop sends besides frames waits for a client that is behind
// (more than kUnwrittenBound unwritten) only as the newest message of its kind (clipboard, screen
// list, cursor position); its sound is dropped meanwhile. A new video encoder codes its first
// picture only with the service's place for one (ClientBudget::newEncoders()), and gives the
// place back once its client has taken that picture: it was written and acknowledged, and what
// the client's end acknowledged since, with the room it now advertises, is more than the receive
// buffer of a client that reads nothing takes. Otherwise it keeps the place for a while
// (kStalledLinkTime) after that picture went, and beyond while its link has not caught up: until
// the client's end is found to take bytes, or to take none for that while, when the encoder is
// let go as that of a full link is. While it holds the place its encode thread runs at a raised
// priority: every new client after it waits for that picture. An encoder let go is made again
// once the client has taken all it was sent. The frames of all clients together are bounded by
// the service's FrameBacklog: once it is full a link holds one frame at a time, and a client
// whose link stalled with more frames than the service keeps for stalled links is disconnected.
// Service thread only.
class ClientSessionDesktop final
    : public ClientSession,
      public FrameBacklog::StalledHolder
{
public:
    ClientSessionDesktop(uint32_t session_type, std::unique_ptr<base::NetworkChannel> channel);
    ~ClientSessionDesktop() final;

    void setDesktopSessionProxy(base::local_shared_ptr<DesktopSessionProxy> proxy);

    // |frame| and |cursor| may be null. |frame| holds the whole picture with what changed since
    // the previous one; it is never written again (see DesktopFrameCopy).
    void encodeScreen(std::shared_ptr<const base::Frame> frame, const base::MouseCursor* cursor);
    // It codes a picture given now, at once or after the one it codes: it has a video encoder and
    // its link is not behind. A capture that no client wants is not copied (each client is told
    // by skipScreen()); one that is behind takes the newest capture once it catches up.
    bool wantsFrame() const;
    // A capture that changed the screen went uncopied. Once it can code again it asks the desktop
    // for the last capture again; the picture made of it carries the changes of those skipped.
    void skipScreen();
    void encodeAudio(const proto::AudioPacket& audio_packet);
    void setCursorPosition(const proto::CursorPosition& cursor_position);
    void setScreenList(const proto::ScreenList& list);
    // |message| is a proto::HostToClient with the desktop's clipboard event, serialized once for
    // every client it goes to (see serializeClipboardEvent); a client that is behind holds it with
    // the others, not a copy of its own.
    void injectClipboardEvent(std::shared_ptr<const base::ByteArray> message);
    static std::shared_ptr<const base::ByteArray> serializeClipboardEvent(
        const proto::ClipboardEvent& event);
    // True when |desktop_message|, a proto::internal::DesktopToService, holds a clipboard event
    // and nothing else, written exactly as serializeClipboardEvent writes the event's message:
    // the two then differ in their first byte only. Anything else (unknown fields, a field
    // repeated or written empty, a longer varint than needed) is left to a parse, whose
    // serialized event is what the clients get.
    static bool isPlainClipboardEvent(const base::ByteArray& desktop_message);
    // |desktop_message|, for which isPlainClipboardEvent() holds, made the clients' message in
    // place: the service holds a large clipboard once.
    static std::shared_ptr<const base::ByteArray> clipboardEventFromDesktop(
        base::ByteArray&& desktop_message);

    const DesktopSession::Config& desktopConfig() const { return desktop_session_config_; }

    // A frame is with the encoder thread.
    bool isEncoding() const { return encoding_; }
    // The thread that encodes the client's frames; 0 before the first configuration.
    pid_t encodeThreadId() const;
    // Frames sent to the channel that it has not written yet.
    size_t unwrittenFrames() const { return unwritten_frames_.size(); }
    // False while the video encoder is let go for a link that stalled.
    bool hasVideoEncoder() const;
    // Bytes of the desktop's messages that wait for the client's link to catch up.
    size_t heldBytes() const;

    static const char* capturerTypeToString(uint32_t type);

    // Test seam: makes the video encoder of every later configuration; empty for the real ones.
    using VideoEncoderFactory =
        std::function<std::unique_ptr<base::VideoEncoder>(const proto::DesktopConfig&)>;
    static void setVideoEncoderFactoryForTesting(VideoEncoderFactory factory);
    // Test seam: how long a link may take nothing before it is found stalled; 0 restores it.
    static void setStalledLinkTimeForTesting(std::chrono::milliseconds time);

protected:
    void onStarted() final;
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onWritten(size_t pending) final;
    void onBudgetTaken() final;
    bool isLinkFoundStalled() const final { return link_stalled_; }

    // FrameBacklog::StalledHolder implementation.
    void onStalledDropped() final;

private:
    struct Encoders;

    // The desktop's messages of which only the newest matters.
    enum class Latest { CLIPBOARD, SCREEN_LIST, CURSOR_POSITION, COUNT };

    bool isBehind() const;
    // The link may be given another frame: it holds none, or a few while the service's backlog
    // has room.
    bool mayTakeFrame() const;
    // Sends |message|, or holds it in place of an older one of its kind while the client is
    // behind or the budget has no room for it.
    void sendLatest(Latest kind, std::shared_ptr<const base::ByteArray> message);
    // Sends what was held as far as the client keeps up and the budget allows.
    void sendHeld();

    // Hands the newest frame (and cursor) to the encoder thread when it is free and the link
    // keeps up.
    void encodeNext();
    void onEncoded(uint64_t generation, base::ByteArray&& buffer, double scale_x, double scale_y);
    // True with the place for a new encoder's first picture; otherwise waits for it in line and
    // onEncoderPlace() follows.
    bool takeEncoderPlace();
    void onEncoderPlace();
    void holdEncoderPlace();
    // Gives the place back, or stops waiting for it.
    void leaveEncoderPlace();
    // The holder's encode thread runs ahead of the other clients' while it holds the place, so
    // that the picture the next new clients wait for is not shared out among the cores with all
    // the encoders already running.
    void raiseEncodeThread();
    void restoreEncodeThread();
    // Once the new encoder's first picture went, checks its link after a while.
    void watchPlaceTime();
    void onPlaceTime(uint64_t turn);
    // Until the place is left, looks now and then whether the client has taken its first picture.
    void watchFirstPicture();
    void onFirstPictureLook(uint64_t turn);
    // The first picture made with the place was written and its client's end has acknowledged
    // it, and has read since the place was taken (hasReadSince).
    bool hasTakenFirstPicture();
    // Once the link is full, checks after a while whether it wrote anything since.
    void watchStalledLink();
    // While the video encoder is let go, looks again after a while whether the link has caught up.
    void watchDrain();
    void onStalledLinkTime(uint64_t messages_written, uint64_t acknowledged);
    // Gives up the frames its stalled link has not begun to write.
    void giveUpQueuedFrames();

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
    std::shared_ptr<base::TaskRunner> task_runner_;
    std::unique_ptr<base::Thread> encode_thread_;
    // Used on the encode thread; replaced (never changed) by a configuration, so that an encode
    // in progress keeps its own.
    std::shared_ptr<Encoders> encoders_;
    // Counts configurations; the result of an encoder that was replaced is dropped.
    uint64_t generation_ = 0;
    // The configuration the encoders were made for; a video encoder let go is made from it again.
    proto::DesktopConfig video_config_;
    bool stall_watched_ = false;
    bool drain_watched_ = false;
    // Frames came while the video encoder was let go.
    bool frame_missed_ = false;
    // The encoder was let go because the link took nothing; until it is made again.
    bool link_stalled_ = false;
    // A capture went uncopied since the last picture it was given.
    bool screen_skipped_ = false;
    // The service's place for a new encoder (see ClientBudget::newEncoders()).
    enum class Place { NONE, WAITING, HELD };
    Place encoder_place_ = Place::NONE;
    std::unique_ptr<ClientBudget::Waiter> place_waiter_;
    // The video encoder was given its first picture (with the place).
    bool encoder_built_ = false;
    // Counts the times the place was held, so that a look of an earlier one finds nothing to do.
    uint64_t place_turn_ = 0;
    // The encode thread's own nice, set back when the place is left; none while it is not
    // raised. Its raised nice, and the process's threads when it was raised: the threads its
    // codec starts meanwhile take the raised nice from it, and are set back with it.
    std::optional<int> encode_thread_nice_;
    int raised_nice_ = 0;
    std::vector<pid_t> threads_before_raise_;
    // The first picture with the place went and its while is counted; that while is over.
    bool place_timed_ = false;
    bool place_time_over_ = false;
    // What the client's end had acknowledged when the place was taken; the messagesSent() number
    // of the first picture made with it (0 until then), and the connection's byte at which that
    // picture ends, once it is written.
    uint64_t place_acknowledged_ = 0;
    uint64_t first_picture_message_ = 0;
    std::optional<uint64_t> first_picture_end_;
    bool encoding_ = false;
    std::shared_ptr<const base::Frame> pending_frame_;
    // What changed since the last frame given to the encoder.
    base::Region pending_region_;
    std::shared_ptr<base::MouseCursor> pending_cursor_;
    // The cursor last given to the encoder, sent again when messages that may have carried it
    // are given up.
    std::shared_ptr<base::MouseCursor> last_cursor_;
    // Scale factors of the last encoded frame; 0 until then.
    double scale_x_ = 0;
    double scale_y_ = 0;
    // The frame messages the channel has not written yet: their messagesSent() numbers and sizes
    // (0 once given up).
    struct UnwrittenFrame
    {
        uint64_t message;
        size_t bytes;
    };
    std::deque<UnwrittenFrame> unwritten_frames_;
    size_t unwritten_frame_bytes_ = 0;
    // Results posted from the encode thread find the session through this, or not at all.
    std::shared_ptr<ClientSessionDesktop*> alive_;
    std::unique_ptr<base::AudioEncoder> audio_encoder_;
    DesktopSession::Config desktop_session_config_;
    base::Size source_size_;
    base::Size preferred_size_;
    proto::ClientToHost incoming_message_;
    proto::HostToClient outgoing_message_;
    // Serialized, one per kind; null when none waits. Shared with the other clients it goes to.
    std::array<std::shared_ptr<const base::ByteArray>, static_cast<size_t>(Latest::COUNT)> held_;
    // The kind that waits for the budget, if one does.
    std::optional<Latest> budget_kind_;
};

} // namespace host

#endif // HOST_CLIENT_SESSION_DESKTOP_H
