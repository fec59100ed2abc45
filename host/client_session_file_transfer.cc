#include "host/client_session_file_transfer.h"

#include "base/ipc/ipc_child_secret.h"
#include "base/keep_awake.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_channel_proxy.h"
#include "base/task_runner.h"
#include "host/desktop_session_process.h"
#include "host/file_transfer_agent.h"
#include "proto/common.pb.h"
#include "proto/file_transfer.pb.h"
#include "proto/serialization.h"

#include <atomic>

namespace host {

namespace {

std::atomic<int64_t> g_connect_timeout_ms{ 60000 };

void sendReply(base::NetworkChannelProxy* channel_proxy, proto::FileError error_code)
{
    proto::FileReply reply;
    reply.set_error_code(error_code);
    channel_proxy->send(FileTransferAgent::serializeReply(reply));
}

} // namespace

ClientSessionFileTransfer::ClientSessionFileTransfer(
    std::unique_ptr<base::NetworkChannel> channel)
    : ClientSession(proto::SESSION_TYPE_FILE_TRANSFER, std::move(channel))
{
    LOG(INFO) << "Ctor";
}

ClientSessionFileTransfer::~ClientSessionFileTransfer()
{
    LOG(INFO) << "Dtor";
    // The worker process ends when its channel closes.
    worker_.reset();
}

void ClientSessionFileTransfer::onMessageReceived(const base::ByteArray& buffer)
{
    proto::FileRequest request;
    if (!base::parse(buffer, &request))
    {
        LOG(ERROR) << "Invalid message from client";
        return;
    }

    if (!worker_ && !no_user_)
    {
        LOG(INFO) << "Create worker";
        auto worker = std::make_unique<Worker>(sessionId(), channelProxy());
        if (worker->start())
            worker_ = std::move(worker);
        else
            no_user_ = true;
    }

    if (no_user_)
    {
        sendReply(channelProxy().get(), proto::FILE_ERROR_NO_LOGGED_ON_USER);
        return;
    }

    if (buffer.empty())
    {
        // Not a request of any kind, and a process channel carries no empty message.
        sendReply(channelProxy().get(), proto::FILE_ERROR_INVALID_REQUEST);
        return;
    }

    worker_->doRequest(base::ByteArray(buffer));
}

ClientSessionFileTransfer::Worker::Worker(
    int32_t session_id, std::shared_ptr<base::NetworkChannelProxy> channel_proxy)
    : session_id_(session_id),
      channel_proxy_(std::move(channel_proxy)),
      keep_awake_(base::KeepAwake::create()),
      connect_timer_(base::WaitableTimer::SINGLE_SHOT, base::MessageLoop::current()->taskRunner())
{
    LOG(INFO) << "Ctor";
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
            ++in_flight_;
            worker_channel_->send(std::move(request));
            break;

        case State::LOST:
            sendError();
            break;

        default:
            queued_.push_back(std::move(request));
            break;
    }
}

// static
void ClientSessionFileTransfer::Worker::setConnectTimeoutForTesting(
    std::chrono::milliseconds timeout)
{
    g_connect_timeout_ms = timeout.count();
}

void ClientSessionFileTransfer::Worker::onNewConnection(std::unique_ptr<base::IpcChannel> channel)
{
    // One try: the first connection of our program under the user's account must be the child.
    if (state_ != State::STARTING ||
        !base::IpcChannel::isPeerTrusted(channel->peerIdentity(),
                                         DesktopSessionProcess::filePath(), worker_uid_))
    {
        LOG(ERROR) << "An attempt was made to connect from an unknown application";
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

        while (!queued_.empty())
        {
            ++in_flight_;
            worker_channel_->send(std::move(queued_.front()));
            queued_.pop_front();
        }
        return;
    }

    proto::FileReply reply;
    if (state_ != State::READY || in_flight_ == 0 || !base::parse(buffer, &reply))
    {
        LOG(ERROR) << "Unexpected message from the file transfer process";
        onWorkerLost();
        return;
    }

    --in_flight_;
    channel_proxy_->send(base::ByteArray(buffer));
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

    for (; in_flight_ > 0; --in_flight_)
        sendError();
    for (; !queued_.empty(); queued_.pop_front())
        sendError();
}

void ClientSessionFileTransfer::Worker::sendError()
{
    sendReply(channel_proxy_.get(), proto::FILE_ERROR_UNKNOWN);
}

} // namespace host
