#ifndef HOST_FILE_TRANSFER_AGENT_H
#define HOST_FILE_TRANSFER_AGENT_H

#include "base/ipc/ipc_channel.h"
#include "common/file_task_producer.h"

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

    // A reply larger than this goes after a notice of its size: the service reads it only once
    // it has room for it, and until then the reply waits here.
    static constexpr size_t kMaxUnannouncedReply = 128 * 1024;

    // Replies the service has not read yet wait in the kernel up to about this much (as much as
    // a TCP sender's buffer grows to; net.core.wmem_max caps it): the service then finds the next
    // ones there whenever its client's link has room, even while this process does not get to
    // run, as a plain sender's buffer refills the link. For a client that reads nothing the
    // service still holds no more than its own bound; the rest waits here.
    static constexpr int kReplySocketBuffer = 4 * 1024 * 1024;
    static base::ByteArray replyNotice(size_t size);
    // The size |message| announces; none when it is a reply, 0 when it is a broken notice.
    static std::optional<size_t> readReplyNotice(const base::ByteArray& message);

protected:
    // base::IpcChannel::Listener implementation.
    void onDisconnected() final;
    void onMessageReceived(const base::ByteArray& buffer) final;

    // common::FileTaskProducer implementation.
    void onTaskDone(std::shared_ptr<common::FileTask> task) final;

private:
    std::shared_ptr<base::TaskRunner> task_runner_;
    std::unique_ptr<base::IpcChannel> channel_;
    std::shared_ptr<common::FileTaskProducerProxy> producer_proxy_;
    std::unique_ptr<common::FileWorker> file_worker_;
};

} // namespace host

#endif // HOST_FILE_TRANSFER_AGENT_H
