/*
 * Fills in file requests and binds each to the factory's producer proxy and target. Nothing is
 * sent here; the caller passes the task on.
 */
#include "client/file_task_factory.h"

#include "base/logging.h"
#include "common/file_task_producer_proxy.h"

namespace client {

FileTaskFactory::FileTaskFactory(std::shared_ptr<common::FileTaskProducerProxy> producer_proxy,
                                 common::FileTask::Target target)
    : producer_proxy_(std::move(producer_proxy)),
      target_(target)
{
    DCHECK(producer_proxy_);
}

FileTaskFactory::~FileTaskFactory() = default;

std::shared_ptr<common::FileTask> FileTaskFactory::makeTask(
    std::unique_ptr<proto::FileRequest> request)
{
    // The proxy is shared by the tasks made here, while the request is handed over to this one.
    return std::make_shared<common::FileTask>(producer_proxy_, std::move(request), target_);
}

std::shared_ptr<common::FileTask> FileTaskFactory::fileList(const std::string& path)
{
    auto request = std::make_unique<proto::FileRequest>();
    // The mutable accessor also marks this request kind as present, which
    // FileTransfer::targetReply() tests to recognise the reply.
    request->mutable_file_list_request()->set_path(path);
    return makeTask(std::move(request));
}

std::shared_ptr<common::FileTask> FileTaskFactory::createDirectory(const std::string& path)
{
    auto request = std::make_unique<proto::FileRequest>();
    request->mutable_create_directory_request()->set_path(path);
    return makeTask(std::move(request));
}

} // namespace client
