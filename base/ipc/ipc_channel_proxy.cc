#include "base/ipc/ipc_channel_proxy.h"

#include "base/ipc/ipc_channel.h"
#include "base/logging.h"
#include "base/task_runner.h"

namespace base {

IpcChannelProxy::IpcChannelProxy(std::shared_ptr<TaskRunner> task_runner, IpcChannel* channel)
    : task_runner_(std::move(task_runner)),
      channel_(channel)
{
    DCHECK(task_runner_);
}

IpcChannelProxy::~IpcChannelProxy() = default;

void IpcChannelProxy::send(ByteArray&& buffer)
{
    bool schedule_write;
    {
        std::lock_guard lock(incoming_queue_lock_);
        schedule_write = incoming_queue_.empty();
        incoming_queue_.push_back({ std::move(buffer), ScopedFd() });
    }

    // While the queue is not empty a scheduleWrite is on its way or the channel is writing and
    // takes the batch over itself, so one task per batch is enough.
    if (schedule_write)
        task_runner_->postTask([self = shared_from_this()]() { self->scheduleWrite(); });
}

void IpcChannelProxy::scheduleWrite()
{
    DCHECK(task_runner_->belongsToCurrentThread());

    if (!channel_)
        return;

    if (reloadWriteQueue(&channel_->write_queue_))
        channel_->doWrite();
}

bool IpcChannelProxy::reloadWriteQueue(std::deque<IpcChannel::OutgoingMessage>* write_queue)
{
    if (!write_queue->empty())
        return false;

    std::lock_guard lock(incoming_queue_lock_);
    if (incoming_queue_.empty())
        return false;

    incoming_queue_.swap(*write_queue);
    return true;
}

void IpcChannelProxy::detachChannel()
{
    DCHECK(task_runner_->belongsToCurrentThread());
    channel_ = nullptr;
}

} // namespace base
