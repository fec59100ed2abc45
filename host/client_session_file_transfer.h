#ifndef HOST_CLIENT_SESSION_FILE_TRANSFER_H
#define HOST_CLIENT_SESSION_FILE_TRANSFER_H

#include "base/threading/thread.h"
#include "common/file_task_producer.h"
#include "host/client_session.h"

#include <memory>

namespace base {
class NetworkChannelProxy;
namespace win {
class ScopedImpersonator;
} // namespace win
} // namespace base

namespace common {
class FileTaskProducerProxy;
class FileWorker;
} // namespace common

namespace proto {
class FileReply;
class FileRequest;
} // namespace proto

namespace host {

// Serves a file-transfer client: every request runs on a worker thread that acts as the user
// logged on to the client's session, so the client sees and changes files with that user's
// rights only.
class ClientSessionFileTransfer final : public ClientSession
{
public:
    explicit ClientSessionFileTransfer(std::unique_ptr<base::NetworkChannel> channel);
    ~ClientSessionFileTransfer() final;

    class Worker final : public base::Thread::Delegate, public common::FileTaskProducer
    {
    public:
        Worker(int32_t session_id, std::shared_ptr<base::NetworkChannelProxy> channel_proxy);
        ~Worker() final;

        // Returns once the thread runs and its identity is settled.
        void start();
        // Service thread.
        void doRequest(std::unique_ptr<proto::FileRequest> request);

    protected:
        // base::Thread::Delegate implementation.
        void onBeforeThreadRunning() final;
        void onAfterThreadRunning() final;

        // common::FileTaskProducer implementation.
        void onTaskDone(std::shared_ptr<common::FileTask> task) final;

    private:
        void send(const proto::FileReply& reply);

        base::Thread thread_;
        const int32_t session_id_;
        std::unique_ptr<base::win::ScopedImpersonator> impersonator_;
        std::shared_ptr<base::NetworkChannelProxy> channel_proxy_;
        std::shared_ptr<common::FileTaskProducerProxy> producer_proxy_;
        std::unique_ptr<common::FileWorker> file_worker_;
    };

protected:
    void onStarted() final {}
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onMessageWritten(size_t pending) final {}

private:
    std::unique_ptr<Worker> worker_;
};

} // namespace host

#endif // HOST_CLIENT_SESSION_FILE_TRANSFER_H
