#ifndef BASE_IPC_IPC_CHANNEL_PROXY_H
#define BASE_IPC_IPC_CHANNEL_PROXY_H

#include "base/ipc/ipc_channel.h"
#include "base/memory/byte_array.h"

#include <deque>
#include <memory>
#include <mutex>

namespace base {

class TaskRunner;

// The thread-safe door into an IPC channel's write queue. Producers on any thread append to an
// incoming queue; the channel's thread takes the whole batch over when its own queue runs empty.
// A holder may keep the proxy after the channel is gone: its sends are then dropped.
class IpcChannelProxy : public std::enable_shared_from_this<IpcChannelProxy>
{
public:
    IpcChannelProxy(std::shared_ptr<TaskRunner> task_runner, IpcChannel* channel);
    ~IpcChannelProxy();

    IpcChannelProxy(const IpcChannelProxy&) = delete;
    IpcChannelProxy& operator=(const IpcChannelProxy&) = delete;

    // Any thread.
    void send(ByteArray&& buffer);

private:
    friend class IpcChannel;

    // The channel's thread only.
    void scheduleWrite();
    bool reloadWriteQueue(std::deque<IpcChannel::OutgoingMessage>* write_queue);
    void detachChannel();

    std::shared_ptr<TaskRunner> task_runner_;
    IpcChannel* channel_;

    std::deque<IpcChannel::OutgoingMessage> incoming_queue_;
    std::mutex incoming_queue_lock_;
};

} // namespace base

#endif // BASE_IPC_IPC_CHANNEL_PROXY_H
