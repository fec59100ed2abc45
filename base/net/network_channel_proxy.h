#ifndef BASE_NET_NETWORK_CHANNEL_PROXY_H
#define BASE_NET_NETWORK_CHANNEL_PROXY_H

#include "base/net/network_channel.h"

#include <memory>
#include <mutex>

namespace base {

class TaskRunner;

// The thread-safe door into a channel's write queue. Senders on any thread append to an incoming
// queue; the channel's thread takes the whole batch when its own queue has run empty. When the
// channel goes, what waits goes with it, and later sends are dropped: a sender that keeps the
// proxy cannot pile messages up behind a channel that is gone.
class NetworkChannelProxy : public std::enable_shared_from_this<NetworkChannelProxy>
{
public:
    NetworkChannelProxy(std::shared_ptr<TaskRunner> task_runner, NetworkChannel* channel);
    ~NetworkChannelProxy();

    NetworkChannelProxy(const NetworkChannelProxy&) = delete;
    NetworkChannelProxy& operator=(const NetworkChannelProxy&) = delete;

    // Any thread.
    void send(ByteArray&& buffer);

    // Messages waiting for the channel's thread to take them.
    size_t incomingCountForTesting();

private:
    friend class NetworkChannel;

    // Channel's thread only.
    void willDestroyCurrentChannel();
    void scheduleWrite();
    // Moves the incoming queue into |work_queue| when that is empty, adding the bytes that count
    // against the channel's unwritten bound to |*bound_bytes|; false when nothing moved.
    bool reloadWriteQueue(NetworkChannel::WriteQueue* work_queue, size_t* bound_bytes);
    // Bytes counted against the unwritten bound that wait in the incoming queue.
    size_t incomingBytes();

    std::shared_ptr<TaskRunner> task_runner_;
    NetworkChannel* channel_;

    NetworkChannel::WriteQueue incoming_queue_;
    size_t incoming_bytes_ = 0;
    bool channel_gone_ = false;
    std::mutex incoming_queue_lock_;
};

} // namespace base

#endif // BASE_NET_NETWORK_CHANNEL_PROXY_H
