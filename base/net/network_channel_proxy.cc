#include "base/net/network_channel_proxy.h"

#include "base/task_runner.h"

namespace base {

NetworkChannelProxy::NetworkChannelProxy(std::shared_ptr<TaskRunner> task_runner,
                                         NetworkChannel* channel)
    : task_runner_(std::move(task_runner)),
      channel_(channel)
{
}

NetworkChannelProxy::~NetworkChannelProxy() = default;

void NetworkChannelProxy::send(ByteArray&& buffer)
{
    bool schedule_write;

    {
        std::scoped_lock lock(incoming_queue_lock_);
        if (channel_gone_)
            return;
        schedule_write = incoming_queue_.empty();
        const size_t size = buffer.size();
        incoming_bytes_ += size;
        incoming_queue_.emplace_back(NetworkChannel::WriteTask::Type::USER_DATA,
                                     std::move(buffer), size);
    }

    // One post per batch: while the queue is not empty a task is on its way or the channel is
    // writing and will take the queue when its own runs empty.
    if (schedule_write)
        task_runner_->postTask(std::bind(&NetworkChannelProxy::scheduleWrite, shared_from_this()));
}

size_t NetworkChannelProxy::incomingCountForTesting()
{
    std::scoped_lock lock(incoming_queue_lock_);
    return incoming_queue_.size();
}

void NetworkChannelProxy::willDestroyCurrentChannel()
{
    channel_ = nullptr;

    // Freed outside the lock: a sender need not wait for it.
    NetworkChannel::WriteQueue dropped;
    std::scoped_lock lock(incoming_queue_lock_);
    channel_gone_ = true;
    dropped.swap(incoming_queue_);
    incoming_bytes_ = 0;
}

void NetworkChannelProxy::scheduleWrite()
{
    if (!channel_)
        return;

    if (reloadWriteQueue(&channel_->write_queue_, &channel_->queued_user_bytes_))
        channel_->doWrite();
}

bool NetworkChannelProxy::reloadWriteQueue(NetworkChannel::WriteQueue* work_queue,
                                           size_t* bound_bytes)
{
    if (!work_queue->empty())
        return false;

    std::scoped_lock lock(incoming_queue_lock_);
    if (incoming_queue_.empty())
        return false;

    incoming_queue_.swap(*work_queue);
    *bound_bytes += incoming_bytes_;
    incoming_bytes_ = 0;
    return true;
}

size_t NetworkChannelProxy::incomingBytes()
{
    std::scoped_lock lock(incoming_queue_lock_);
    return incoming_bytes_;
}

} // namespace base
