#include "host/file_transfer_agent.h"

#include "base/logging.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "common/file_task.h"
#include "common/file_task_producer_proxy.h"
#include "common/file_worker.h"
#include "host/service_channel.h"
#include "proto/file_transfer.pb.h"
#include "proto/serialization.h"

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
        task_runner_->postQuit();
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

void FileTransferAgent::onDisconnected()
{
    LOG(INFO) << "IPC channel disconnected";
    task_runner_->postQuit();
}

void FileTransferAgent::onMessageReceived(const base::ByteArray& buffer)
{
    // The service passes the client's requests on unread: one that does not parse is the
    // client's fault, and gets its answer in turn from the worker as a request of no kind.
    auto request = std::make_unique<proto::FileRequest>();
    if (!base::parse(buffer, request.get()))
    {
        LOG(ERROR) << "Invalid request";
        request->Clear();
    }

    file_worker_->doRequest(std::make_shared<common::FileTask>(
        producer_proxy_, std::move(request), common::FileTask::Target::LOCAL));
}

void FileTransferAgent::onTaskDone(std::shared_ptr<common::FileTask> task)
{
    if (channel_)
        channel_->send(serializeReply(task->reply()));
}

} // namespace host
