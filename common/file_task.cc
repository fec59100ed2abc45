/*
 * Carries the reply back to whoever asked: storing it in the task also notifies the producer
 * proxy, within the same call.
 */
#include "common/file_task.h"

#include "base/logging.h"
#include "common/file_task_producer_proxy.h"

namespace common {

namespace {

const proto::FileReply& emptyReply()
{
    // Never deleted, so that references handed out by reply() stay valid through static
    // destruction.
    static const proto::FileReply* reply = new proto::FileReply();
    return *reply;
}

} // namespace

FileTask::FileTask(std::shared_ptr<FileTaskProducerProxy> producer_proxy,
                   std::unique_ptr<proto::FileRequest> request,
                   Target target)
    : producer_proxy_(std::move(producer_proxy)),
      target_(target),
      request_(std::move(request))
{
    DCHECK(producer_proxy_);
    DCHECK(request_);
}

FileTask::~FileTask() = default;

const proto::FileReply& FileTask::reply() const
{
    if (!reply_)
        return emptyReply();
    return *reply_;
}

void FileTask::setReply(std::unique_ptr<proto::FileReply> reply)
{
    reply_ = std::move(reply);

    // Comes after the store, so that the producer finds the new reply in the task.
    if (producer_proxy_)
        producer_proxy_->onTaskDone(shared_from_this());
}

} // namespace common
