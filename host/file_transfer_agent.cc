#include "host/file_transfer_agent.h"

#include "base/logging.h"
#include "base/memory/free_memory.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "common/file_task.h"
#include "common/file_task_producer_proxy.h"
#include "common/file_worker.h"
#include "host/service_channel.h"
#include "proto/file_transfer.pb.h"
#include "proto/serialization.h"

#include <algorithm>

namespace host {

FileTransferAgent::FileTransferAgent(std::shared_ptr<base::TaskRunner> task_runner)
    : task_runner_(std::move(task_runner)),
      producer_proxy_(std::make_shared<common::FileTaskProducerProxy>(this)),
      file_worker_(std::make_unique<common::FileWorker>(task_runner_))
{
    LOG(INFO) << "Ctor";
}

FileTransferAgent::~FileTransferAgent()
{
    LOG(INFO) << "Dtor";
    producer_proxy_->dettach();
    file_worker_.reset();
    if (channel_)
        channel_->setListener(nullptr);
}

void FileTransferAgent::start(std::u16string_view channel_id, base::ByteArray secret)
{
    channel_ = connectToService(channel_id, std::move(secret), this);
    if (!channel_)
    {
        task_runner_->postQuit();
        return;
    }
    channel_->setSendBufferSize(kReplySocketBuffer);
    runNextRequest();
    updateReading();
}

// static
base::ByteArray FileTransferAgent::serializeReply(const proto::FileReply& reply)
{
    base::ByteArray buffer = base::serialize(reply);
    if (buffer.empty())
    {
        // Only the error code, and it is 0: written out as field 1, varint 0.
        buffer = { 0x08, 0x00 };
    }
    return buffer;
}

// A notice starts with a zero byte, which no serialized reply does: a field's tag is never 0.
// static
base::ByteArray FileTransferAgent::replyNotice(size_t size)
{
    const uint32_t value = static_cast<uint32_t>(size);
    return { 0x00, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
             static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24) };
}

// static
std::optional<size_t> FileTransferAgent::readReplyNotice(const base::ByteArray& message)
{
    if (message.empty() || message[0] != 0x00)
        return std::nullopt;
    if (message.size() != 5)
        return 0;

    const size_t size = static_cast<size_t>(message[1]) | static_cast<size_t>(message[2]) << 8 |
                        static_cast<size_t>(message[3]) << 16 |
                        static_cast<size_t>(message[4]) << 24;
    return size <= kMaxUnannouncedReply || size > base::IpcChannel::kMaxMessageSize ? 0 : size;
}

// static
base::ByteArray FileTransferAgent::replyPiecesRequest(bool last)
{
    return { 0x00, static_cast<uint8_t>(last ? 0x02 : 0x01) };
}

// static
std::optional<bool> FileTransferAgent::readReplyPiecesRequest(const base::ByteArray& message)
{
    if (message.size() != 2 || message[0] != 0x00 || (message[1] != 0x01 && message[1] != 0x02))
        return std::nullopt;
    return message[1] == 0x02;
}

void FileTransferAgent::onDisconnected()
{
    LOG(INFO) << "IPC channel disconnected";
    task_runner_->postQuit();
}

void FileTransferAgent::onMessageReceived(const base::ByteArray& buffer)
{
    if (const std::optional<bool> last = readReplyPiecesRequest(buffer))
    {
        // A reading is asked for when the one before it has come whole.
        if (open_reply_.empty() || reading_)
        {
            LOG(ERROR) << "Pieces asked for out of turn";
            task_runner_->postQuit();
            return;
        }
        reading_ = true;
        piece_offset_ = 0;
        last_reading_ = *last;
        sendOpenReplyPieces();
    }
    else
    {
        // The first requests may come within connectToService(), before it gives the channel.
        waiting_requests_.push_back(channel_ ? channel_->takeMessage() : base::ByteArray(buffer));
    }

    runNextRequest();
    updateReading();
}

void FileTransferAgent::onMessagesWritten()
{
    sendOpenReplyPieces();
    runNextRequest();
    updateReading();
}

void FileTransferAgent::runNextRequest()
{
    if (running_ || waiting_requests_.empty() || !open_reply_.empty() || !channel_ ||
        channel_->unsentBytes() > kMaxUnsentReplies)
    {
        return;
    }

    // The service passes the client's requests on unread: one that does not parse is the
    // client's fault, and gets its answer in turn from the worker as a request of no kind.
    auto request = std::make_unique<proto::FileRequest>();
    if (!base::parse(waiting_requests_.front(), request.get()))
    {
        LOG(ERROR) << "Invalid request";
        request->Clear();
    }
    waiting_requests_.pop_front();

    running_ = true;
    file_worker_->doRequest(std::make_shared<common::FileTask>(
        producer_proxy_, std::move(request), common::FileTask::Target::LOCAL));
}

void FileTransferAgent::updateReading()
{
    if (!channel_)
        return;

    const bool pause = open_reply_.empty() && !waiting_requests_.empty();
    if (pause == reading_paused_)
        return;
    reading_paused_ = pause;
    if (pause)
        channel_->pause();
    else
        channel_->resume();
}

void FileTransferAgent::onTaskDone(std::shared_ptr<common::FileTask> task)
{
    running_ = false;
    if (!channel_)
        return;

    sendReply(serializeReply(task->reply()));
    runNextRequest();
    updateReading();
}

void FileTransferAgent::sendReply(base::ByteArray&& reply)
{
    if (reply.size() <= kMaxUnannouncedReply)
    {
        channel_->send(std::move(reply));
        return;
    }
    channel_->send(replyNotice(reply.size()));
    open_reply_ = std::move(reply);
    // The heap keeps what the reply was made of (a listing's entries, several times its bytes)
    // for reuse; it goes back while the reply waits for a client that may never read it.
    base::releaseFreeMemorySoon();
}

void FileTransferAgent::sendOpenReplyPieces()
{
    if (!reading_)
        return;

    // A piece at a time as the socket takes them: the reply is not held a second time in pieces.
    while (piece_offset_ < open_reply_.size() && channel_->unsentBytes() < kReplyPiece)
    {
        const size_t size = std::min(kReplyPiece, open_reply_.size() - piece_offset_);
        channel_->send(base::ByteArray(open_reply_.begin() + piece_offset_,
                                       open_reply_.begin() + piece_offset_ + size));
        piece_offset_ += size;
    }
    if (piece_offset_ < open_reply_.size())
        return;
    reading_ = false;
    if (last_reading_)
    {
        base::ByteArray().swap(open_reply_);
        base::releaseFreeMemorySoon();
    }
}

} // namespace host
