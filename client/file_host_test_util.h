#ifndef CLIENT_FILE_HOST_TEST_UTIL_H
#define CLIENT_FILE_HOST_TEST_UTIL_H

#include "base/memory/byte_array.h"
#include "base/net/network_channel.h"
#include "base/net/network_server.h"
#include "base/threading/thread.h"
#include "common/file_task_producer.h"
#include "proto/file_transfer.pb.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace base {
class ServerAuthenticator;
class TaskRunner;
} // namespace base

namespace common {
class FileTaskProducerProxy;
class FileWorker;
} // namespace common

namespace client::test {

// The host of a file transfer session: logs in one user (HostDouble's), then answers every file
// request with the real file worker on a thread of its own, strictly in the order received, as
// the host's worker does.
class FileHostDouble final
    : public base::NetworkServer::Delegate,
      public base::NetworkChannel::Listener,
      public common::FileTaskProducer
{
public:
    explicit FileHostDouble(std::shared_ptr<base::TaskRunner> task_runner);
    ~FileHostDouble() final;

    uint16_t port() const { return server_.port(); }
    bool hasSession() const { return session_ != nullptr; }

    // Sends bytes as they are, outside the order of replies.
    void sendRaw(const base::ByteArray& buffer);

    // Sees every reply before it leaves; may change it.
    std::function<void(const proto::FileRequest&, proto::FileReply*)> rewrite_reply;
    // Each reply leaves this much later (in order), as over a link of that round trip.
    std::chrono::milliseconds reply_delay{ 0 };

    struct Received
    {
        proto::FileRequest request;
        size_t in_flight = 0; // Requests received earlier and not answered yet.
    };
    std::vector<Received> received;

private:
    void onNewConnection(std::unique_ptr<base::NetworkChannel> channel) final;
    void onConnected() final {}
    void onDisconnected(base::NetworkChannel::ErrorCode error_code) final {}
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onMessageWritten(size_t pending) final {}
    void onTaskDone(std::shared_ptr<common::FileTask> task) final;
    void sendDelayed();

    std::shared_ptr<base::TaskRunner> task_runner_;
    base::Thread worker_thread_;
    std::unique_ptr<common::FileWorker> worker_;
    std::shared_ptr<common::FileTaskProducerProxy> producer_proxy_;
    base::NetworkServer server_;
    std::vector<std::unique_ptr<base::ServerAuthenticator>> authenticators_;
    std::unique_ptr<base::NetworkChannel> session_;
    size_t answered_ = 0;
    std::deque<std::pair<std::chrono::steady_clock::time_point, base::ByteArray>> delayed_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace client::test

#endif // CLIENT_FILE_HOST_TEST_UTIL_H
