#include "host/client_session_file_transfer.h"

#include "base/keep_awake.h"
#include "base/logging.h"
#include "base/net/network_channel_proxy.h"
#include "base/win/scoped_impersonator.h"
#include "base/win/user_token.h"
#include "common/file_task.h"
#include "common/file_task_producer_proxy.h"
#include "common/file_worker.h"
#include "proto/common.pb.h"
#include "proto/file_transfer.pb.h"

namespace host {

namespace {

// The account of the user logged on to |session_id|.
bool createLoggedOnUserToken(int32_t session_id, base::win::UserToken* token)
{
    if (session_id < 0)
    {
        LOG(WARNING) << "WTSQueryUserToken failed: invalid session ID " << session_id;
        return false;
    }
    return base::win::UserToken::forSession(static_cast<base::win::SessionId>(session_id), token);
}

base::ByteArray serialize(const google::protobuf::MessageLite& message)
{
    base::ByteArray buffer(message.ByteSizeLong());
    if (!buffer.empty())
        message.SerializeWithCachedSizesToArray(buffer.data());
    return buffer;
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
    // Waits for a file operation in progress before the channel goes.
    worker_.reset();
}

void ClientSessionFileTransfer::onMessageReceived(const base::ByteArray& buffer)
{
    auto request = std::make_unique<proto::FileRequest>();
    if (!request->ParseFromArray(buffer.data(), static_cast<int>(buffer.size())))
    {
        LOG(ERROR) << "Invalid message from client";
        return;
    }

    if (!worker_)
    {
        LOG(INFO) << "Create worker";
        worker_ = std::make_unique<Worker>(sessionId(), channelProxy());
        LOG(INFO) << "Start worker";
        worker_->start();
    }

    worker_->doRequest(std::move(request));
}

ClientSessionFileTransfer::Worker::Worker(
    int32_t session_id, std::shared_ptr<base::NetworkChannelProxy> channel_proxy)
    : session_id_(session_id),
      channel_proxy_(std::move(channel_proxy))
{
    LOG(INFO) << "Ctor";
}

ClientSessionFileTransfer::Worker::~Worker()
{
    LOG(INFO) << "Dtor";
    thread_.stop();
}

void ClientSessionFileTransfer::Worker::start()
{
    thread_.start(base::MessageLoop::TYPE_DEFAULT, this);
}

void ClientSessionFileTransfer::Worker::doRequest(std::unique_ptr<proto::FileRequest> request)
{
    if (!file_worker_)
    {
        // Nobody to act for: the same answer for this and every later request.
        proto::FileReply reply;
        reply.set_error_code(proto::FILE_ERROR_NO_LOGGED_ON_USER);
        send(reply);
        return;
    }

    file_worker_->doRequest(std::make_shared<common::FileTask>(
        producer_proxy_, std::move(request), common::FileTask::Target::LOCAL));
}

void ClientSessionFileTransfer::Worker::onBeforeThreadRunning()
{
    base::win::UserToken token;
    if (!createLoggedOnUserToken(session_id_, &token))
    {
        LOG(WARNING) << "createLoggedOnUserToken failed";
        return;
    }

    impersonator_ = std::make_unique<base::win::ScopedImpersonator>();
    if (!impersonator_->loggedOnUser(token))
    {
        LOG(WARNING) << "loggedOnUser failed";
        return;
    }

    producer_proxy_ = std::make_shared<common::FileTaskProducerProxy>(this);
    file_worker_ = std::make_unique<common::FileWorker>(thread_.taskRunner(),
                                                        base::KeepAwake::create());
}

void ClientSessionFileTransfer::Worker::onAfterThreadRunning()
{
    if (producer_proxy_)
    {
        producer_proxy_->dettach();
        producer_proxy_.reset();
    }
    else
    {
        LOG(WARNING) << "Invalid producer proxy";
    }

    file_worker_.reset();
    impersonator_.reset();
}

void ClientSessionFileTransfer::Worker::onTaskDone(std::shared_ptr<common::FileTask> task)
{
    send(task->reply());
}

void ClientSessionFileTransfer::Worker::send(const proto::FileReply& reply)
{
    channel_proxy_->send(serialize(reply));
}

} // namespace host
