#ifndef HOST_FILE_TRANSFER_AGENT_H
#define HOST_FILE_TRANSFER_AGENT_H

#include "base/ipc/ipc_channel.h"
#include "common/file_task_producer.h"

#include <deque>
#include <memory>
#include <optional>
#include <string_view>

namespace base {
class TaskRunner;
} // namespace base

namespace common {
class FileTaskProducerProxy;
class FileWorker;
} // namespace common

namespace proto {
class FileReply;
} // namespace proto

namespace host {

// The worker end of a file-transfer session, started by the service in the user's session as
// the session's user: carries out each request that comes over its channel with this process's
// own rights and sends the reply back. Lives on the main thread, whose loop it ends when its
// channel closes.
//
// Requests are carried out one at a time, each only while the replies that the service has not
// taken stay within kMaxUnsentReplies and no large reply waits for the service; meanwhile the
// next request waits, and the channel is not read further, so that the requests wait in the
// service, which stops reading its client. Only while a large reply waits is the channel read
// on, for the service's asks for its pieces; the requests read meanwhile wait here (the service
// holds back no more than its own backlog bound of them). So this process holds at most
// kMaxUnsentReplies of replies, the reply being made (at most one message of the channel), a
// large reply (and a piece of it) and the requests that came while it waited, whatever its
// client reads.
class FileTransferAgent final
    : public base::IpcChannel::Listener,
      public common::FileTaskProducer
{
public:
    explicit FileTransferAgent(std::shared_ptr<base::TaskRunner> task_runner);
    ~FileTransferAgent() final;

    FileTransferAgent(const FileTransferAgent&) = delete;
    FileTransferAgent& operator=(const FileTransferAgent&) = delete;

    // |secret| is the one-time secret the service started us with; it goes first on the channel.
    void start(std::u16string_view channel_id, base::ByteArray secret);

    // A reply in the form that goes over the channel; never empty, since a channel carries no
    // empty message.
    static base::ByteArray serializeReply(const proto::FileReply& reply);

    // A reply larger than this goes after a notice of its size and then waits here: the service
    // asks for it twice as its client's connection takes it (once for the seal's head, once to
    // write it), and each time it goes in pieces of at most kReplyPiece. Later requests wait
    // until it is written. So the service holds a piece of such a reply, never the whole.
    static constexpr size_t kMaxUnannouncedReply = 128 * 1024;
    static constexpr size_t kReplyPiece = 128 * 1024;

    // Replies the service has not read yet wait in the kernel up to about this much (as much as
    // a TCP sender's buffer grows to; net.core.wmem_max caps it): the service then finds the next
    // ones there whenever its client's link has room, even while this process does not get to
    // run, as a plain sender's buffer refills the link. For a client that reads nothing the
    // service still holds no more than its own bound; the rest waits here.
    static constexpr int kReplySocketBuffer = 4 * 1024 * 1024;
    // Replies the socket has not taken yet beyond which no further request is carried out.
    static constexpr size_t kMaxUnsentReplies = 4 * 1024 * 1024;
    static base::ByteArray replyNotice(size_t size);
    // The size |message| announces; none when it is a reply, 0 when it is a broken notice.
    static std::optional<size_t> readReplyNotice(const base::ByteArray& message);
    // The service's request for the announced reply's pieces; |last| once it is written, after
    // which it is dropped here. Like a notice it starts with a zero byte, which no serialized
    // request does (the service passes none that does).
    static base::ByteArray replyPiecesRequest(bool last);
    // Whether |message| asks for the pieces the last time; none when it is no such request.
    static std::optional<bool> readReplyPiecesRequest(const base::ByteArray& message);

protected:
    // base::IpcChannel::Listener implementation.
    void onDisconnected() final;
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onMessagesWritten() final;

    // common::FileTaskProducer implementation.
    void onTaskDone(std::shared_ptr<common::FileTask> task) final;

private:
    // Sends |reply|, or its notice when it is large; the large one is then kept in open_reply_.
    void sendReply(base::ByteArray&& reply);
    // Sends the pieces of the reading asked for as the socket takes them.
    void sendOpenReplyPieces();
    // Carries out the next waiting request when the replies allow it.
    void runNextRequest();
    // The channel is read while no request waits, or while a large reply does.
    void updateReading();

    std::shared_ptr<base::TaskRunner> task_runner_;
    std::unique_ptr<base::IpcChannel> channel_;
    std::shared_ptr<common::FileTaskProducerProxy> producer_proxy_;
    std::unique_ptr<common::FileWorker> file_worker_;
    // The large reply announced and not yet written by the service.
    base::ByteArray open_reply_;
    // Of the reading of it under way: the bytes sent, and whether it is the last.
    bool reading_ = false;
    size_t piece_offset_ = 0;
    bool last_reading_ = false;
    // Requests read and not yet carried out, oldest first.
    std::deque<base::ByteArray> waiting_requests_;
    bool running_ = false;
    bool reading_paused_ = false;
};

} // namespace host

#endif // HOST_FILE_TRANSFER_AGENT_H
