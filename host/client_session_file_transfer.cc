#include "host/client_session_file_transfer.h"

#include "base/ipc/ipc_child_secret.h"
#include "base/keep_awake.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "host/desktop_session_process.h"
#include "host/file_transfer_agent.h"
#include "proto/common.pb.h"
#include "proto/file_transfer.pb.h"

#include <atomic>
#include <utility>

namespace host {

namespace {

std::atomic<int64_t> g_connect_timeout_ms{ 60000 };

base::ByteArray errorReply(proto::FileError error_code)
{
    proto::FileReply reply;
    reply.set_error_code(error_code);
    return FileTransferAgent::serializeReply(reply);
}

} // namespace

// Sends the worker's replies to the client and holds the client's requests back while the
// worker's backlog is full, and the worker's replies while the client does not read them. A
// large reply goes to the client's connection as its source: the worker gives its pieces as the
// connection takes them.
class ClientSessionFileTransfer::WorkerDelegate final
    : public Worker::Delegate,
      public base::NetworkChannel::StreamSource
{
public:
    explicit WorkerDelegate(ClientSessionFileTransfer* session) : session_(session) {}

    // Worker::Delegate implementation.
    void onWorkerReplyAnnounced(size_t size) final { session_->sendStream(size, this); }
    void onWorkerReplyPiece(base::ByteArray&& piece) final { session_->streamBytes(piece); }
    bool isReplyPieceWanted() const final { return session_->isStreamWanted(); }
    void onWorkerReplyLost() final { session_->cancelStream(); }
    void onWorkerReply(base::ByteArray&& reply) final
    {
        session_->sendBuffer(std::move(reply));
        session_->updateWorkerHold();
    }
    void onWorkerBacklog(bool full) final { session_->setReadingHeld(full); }

    // base::NetworkChannel::StreamSource implementation.
    void onStreamWanted(bool writing) final
    {
        if (session_->worker_)
            session_->worker_->wantReplyPieces(writing);
    }

private:
    ClientSessionFileTransfer* session_;
};

ClientSessionFileTransfer::ClientSessionFileTransfer(
    std::unique_ptr<base::NetworkChannel> channel)
    : ClientSession(proto::SESSION_TYPE_FILE_TRANSFER, std::move(channel)),
      worker_delegate_(std::make_unique<WorkerDelegate>(this))
{
    LOG(INFO) << "Ctor";
}

ClientSessionFileTransfer::~ClientSessionFileTransfer()
{
    LOG(INFO) << "Dtor";
    // The connection no longer asks the worker for a reply's pieces.
    cancelStream();
    // The worker process ends when its channel closes.
    worker_.reset();
}

size_t ClientSessionFileTransfer::backlogBytes() const
{
    return worker_ ? worker_->backlogBytes() : 0;
}

size_t ClientSessionFileTransfer::heldReplyBytes() const
{
    return worker_ ? worker_->heldPieceBytes() : 0;
}

pid_t ClientSessionFileTransfer::workerProcessId() const
{
    return worker_ ? worker_->processId() : -1;
}

void ClientSessionFileTransfer::onWritten(size_t /* pending */)
{
    updateWorkerHold();
}

void ClientSessionFileTransfer::updateWorkerHold()
{
    if (worker_)
        worker_->holdReplies(unwrittenBytes() > kUnwrittenBound);
}

void ClientSessionFileTransfer::onMessageReceived(const base::ByteArray& buffer)
{
    // The request is the worker's to read: the service, which runs as root, neither parses nor
    // keeps more of it than the copy it passes on.
    if (!worker_ && !no_user_)
    {
        LOG(INFO) << "Create worker";
        auto worker = std::make_unique<Worker>(sessionId(), worker_delegate_.get());
        if (worker->start())
            worker_ = std::move(worker);
        else
            no_user_ = true;
    }

    if (no_user_)
    {
        sendBuffer(errorReply(proto::FILE_ERROR_NO_LOGGED_ON_USER));
        return;
    }

    if (buffer.empty())
    {
        // Not a request of any kind, and a process channel carries no empty message.
        sendBuffer(errorReply(proto::FILE_ERROR_INVALID_REQUEST));
        return;
    }

    // A zero first byte marks the service's own messages to the worker. No request starts with
    // one, so such a message goes on as another that does not parse, and is answered as such.
    if (buffer[0] == 0x00)
    {
        worker_->doRequest(base::ByteArray{ 0xFF });
        return;
    }

    worker_->doRequest(base::ByteArray(buffer));
}

ClientSessionFileTransfer::Worker::Worker(int32_t session_id, Delegate* delegate)
    : session_id_(session_id),
      delegate_(delegate),
      keep_awake_(base::KeepAwake::create()),
      connect_timer_(base::WaitableTimer::SINGLE_SHOT, base::MessageLoop::current()->taskRunner())
{
    LOG(INFO) << "Ctor";
    DCHECK(delegate_);
}

ClientSessionFileTransfer::Worker::~Worker()
{
    LOG(INFO) << "Dtor";
    connect_timer_.stop();
    if (worker_channel_)
        worker_channel_->setListener(nullptr);
    if (server_)
        server_->stop();
}

bool ClientSessionFileTransfer::Worker::start()
{
    if (session_id_ < 0)
    {
        LOG(WARNING) << "WTSQueryUserToken failed: invalid session ID " << session_id_;
        return false;
    }

    const std::u16string channel_id = base::IpcServer::createUniqueId();
    server_ = std::make_unique<base::IpcServer>();
    if (!server_->start(channel_id, this))
    {
        LOG(ERROR) << "Failed to start IPC server";
        return false;
    }

    // Only the child started now can know this; it proves itself with its first message.
    secret_ = base::IpcChildSecret::create();
    if (!secret_)
    {
        LOG(ERROR) << "Failed to create the start secret";
        return false;
    }

    std::unique_ptr<DesktopSessionProcess> process = DesktopSessionProcess::create(
        static_cast<uint32_t>(session_id_), channel_id, secret_->childEnd(),
        DesktopSessionProcess::Role::FILE_TRANSFER);
    secret_->closeChildEnd();
    if (!process)
    {
        LOG(WARNING) << "Failed to start the file transfer process";
        return false;
    }
    worker_uid_ = process->userId();
    worker_pid_ = process->processId();

    connect_timer_.start(std::chrono::milliseconds(g_connect_timeout_ms.load()), [this]()
    {
        LOG(WARNING) << "The file transfer process did not connect in time";
        onWorkerLost();
    });
    return true;
}

void ClientSessionFileTransfer::Worker::doRequest(base::ByteArray&& request)
{
    if (keep_awake_)
        keep_awake_->resetIdleTimer();

    switch (state_)
    {
        case State::READY:
            send(std::move(request));
            break;

        case State::LOST:
            sendError();
            break;

        default:
            backlog_bytes_ += request.size();
            queued_.push_back(std::move(request));
            break;
    }

    updateBacklog();
}

void ClientSessionFileTransfer::Worker::holdReplies(bool held)
{
    replies_held_ = held;
    updatePause();
}

void ClientSessionFileTransfer::Worker::wantReplyPieces(bool last)
{
    if (!announced_ || state_ != State::READY)
        return;

    if (!reading_left_ && (!reading_asked_ || last != last_reading_))
    {
        worker_channel_->send(FileTransferAgent::replyPiecesRequest(last));
        reading_asked_ = true;
        last_reading_ = last;
        reading_left_ = announced_;
    }
    if (!held_piece_.empty() && delegate_->isReplyPieceWanted())
        givePiece(std::exchange(held_piece_, base::ByteArray()));
    updatePause();
}

void ClientSessionFileTransfer::Worker::updatePause()
{
    // Before the process proved itself its secret is read whatever; a lost one sends nothing.
    if (state_ != State::READY || !worker_channel_)
        return;

    // While a large reply is announced nothing but its pieces comes, and those only when asked
    // for: they wait for the connection alone, not for what else waits to be written.
    const bool pause = !held_piece_.empty() || (replies_held_ && !announced_);
    if (pause == paused_)
        return;
    paused_ = pause;
    if (pause)
        worker_channel_->pause();
    else
        worker_channel_->resume();
}

// static
void ClientSessionFileTransfer::Worker::setConnectTimeoutForTesting(
    std::chrono::milliseconds timeout)
{
    g_connect_timeout_ms = timeout.count();
}

void ClientSessionFileTransfer::Worker::onNewConnection(std::unique_ptr<base::IpcChannel> channel)
{
    // Only the process started for us, running our program under the user's account; anyone
    // else (another process of that user among them) is turned away without touching the
    // secret, and the server goes on waiting for the child.
    const base::IpcChannel::PeerIdentity peer = channel->peerIdentity();
    if (state_ != State::STARTING || worker_pid_ <= 0 ||
        peer.process_id != static_cast<uint32_t>(worker_pid_) ||
        !base::IpcChannel::isPeerTrusted(peer, DesktopSessionProcess::filePath(), worker_uid_))
    {
        LOG(ERROR) << "An attempt was made to connect from an unknown application (pid "
                   << peer.process_id << ")";
        return;
    }

    state_ = State::AUTHENTICATING;
    worker_channel_ = std::move(channel);
    worker_channel_->setListener(this);
    worker_channel_->resume();
}

void ClientSessionFileTransfer::Worker::onErrorOccurred()
{
    LOG(ERROR) << "IPC server error";
    if (state_ != State::READY)
        onWorkerLost();
}

void ClientSessionFileTransfer::Worker::onDisconnected()
{
    LOG(WARNING) << "The file transfer process is gone";
    onWorkerLost();
}

void ClientSessionFileTransfer::Worker::onMessageReceived(const base::ByteArray& buffer)
{
    if (state_ == State::AUTHENTICATING)
    {
        // The child itself: a wrong secret means it is not the program we started.
        if (!secret_->verify(buffer))
        {
            LOG(ERROR) << "An attempt was made to connect from an unknown application";
            onWorkerLost();
            return;
        }

        LOG(INFO) << "File transfer process connected";
        state_ = State::READY;
        connect_timer_.stop();
        server_->stop();
        updatePause();

        for (; !queued_.empty(); queued_.pop_front())
        {
            backlog_bytes_ -= queued_.front().size();
            send(std::move(queued_.front()));
        }
        return;
    }

    if (state_ != State::READY || in_flight_.empty() || (announced_ && !reading_left_))
    {
        LOG(ERROR) << "Unexpected message from the file transfer process";
        onWorkerLost();
        return;
    }
    if (reading_left_)
    {
        onReplyPiece();
        return;
    }

    // A large reply is announced, and then comes in pieces when asked for; an unannounced one
    // that is large is not the worker's doing.
    const std::optional<size_t> notice = FileTransferAgent::readReplyNotice(buffer);
    if ((notice && !*notice) ||
        (!notice && buffer.size() > FileTransferAgent::kMaxUnannouncedReply))
    {
        LOG(ERROR) << "Unexpected reply size from the file transfer process";
        onWorkerLost();
        return;
    }
    if (notice)
    {
        announced_ = *notice;
        delegate_->onWorkerReplyAnnounced(announced_);
        return;
    }

    // The reply is the client's to read; it goes on as it came, without a copy.
    onAnswered();
    delegate_->onWorkerReply(worker_channel_->takeMessage());
    updateBacklog();
}

void ClientSessionFileTransfer::Worker::send(base::ByteArray&& request)
{
    backlog_bytes_ += request.size();
    in_flight_.push_back(request.size());
    worker_channel_->send(std::move(request));
}

void ClientSessionFileTransfer::Worker::onReplyPiece()
{
    base::ByteArray piece = worker_channel_->takeMessage();
    if (piece.empty() || piece.size() > FileTransferAgent::kReplyPiece ||
        piece.size() > reading_left_)
    {
        LOG(ERROR) << "Unexpected reply piece from the file transfer process";
        onWorkerLost();
        return;
    }

    reading_left_ -= piece.size();
    if (delegate_->isReplyPieceWanted())
        givePiece(std::move(piece));
    else
        held_piece_ = std::move(piece);
    updatePause();
}

void ClientSessionFileTransfer::Worker::givePiece(base::ByteArray&& piece)
{
    const bool ends = !reading_left_ && last_reading_;
    delegate_->onWorkerReplyPiece(std::move(piece));
    if (!ends)
        return;

    announced_ = 0;
    reading_asked_ = false;
    last_reading_ = false;
    onAnswered();
    updateBacklog();
}

void ClientSessionFileTransfer::Worker::onAnswered()
{
    backlog_bytes_ -= in_flight_.front();
    in_flight_.pop_front();
}

void ClientSessionFileTransfer::Worker::updateBacklog()
{
    const size_t requests = queued_.size() + in_flight_.size();
    bool full = backlog_full_;
    if (backlog_bytes_ > kMaxBacklogBytes || requests > kMaxBacklogRequests)
        full = true;
    else if (backlog_bytes_ <= kMaxBacklogBytes / 2 && requests <= kMaxBacklogRequests / 2)
        full = false;

    if (full == backlog_full_)
        return;

    backlog_full_ = full;
    delegate_->onWorkerBacklog(full);
}

void ClientSessionFileTransfer::Worker::onWorkerLost()
{
    if (state_ == State::LOST)
        return;
    state_ = State::LOST;

    connect_timer_.stop();
    if (server_)
        server_->stop();
    if (worker_channel_)
    {
        // We may be inside one of its callbacks.
        worker_channel_->setListener(nullptr);
        base::MessageLoop::current()->taskRunner()->deleteSoon(std::move(worker_channel_));
    }

    if (std::exchange(announced_, 0))
    {
        reading_left_ = 0;
        reading_asked_ = false;
        last_reading_ = false;
        base::ByteArray().swap(held_piece_);
        delegate_->onWorkerReplyLost();
    }
    for (; !in_flight_.empty(); onAnswered())
        sendError();
    for (; !queued_.empty(); queued_.pop_front())
    {
        backlog_bytes_ -= queued_.front().size();
        sendError();
    }
    updateBacklog();
}

void ClientSessionFileTransfer::Worker::sendError()
{
    delegate_->onWorkerReply(errorReply(proto::FILE_ERROR_UNKNOWN));
}

} // namespace host
