#ifndef CLIENT_CLIENT_FILE_TRANSFER_H
#define CLIENT_CLIENT_FILE_TRANSFER_H

#include "base/keep_awake.h"
#include "client/client.h"
#include "client/file_control.h"
#include "client/file_transfer.h"
#include "common/file_task_consumer.h"
#include "common/file_task_producer.h"
#include "common/file_worker.h"

#include <deque>
#include <memory>

namespace common {
class FileTaskConsumerProxy;
class FileTaskProducerProxy;
} // namespace common

namespace client {

class FileControlProxy;
class FileManagerWindowProxy;
class FileRemover;
class FileTaskFactory;
class FileTransfer;

// The session core of a file transfer session. Local requests go to the client's own file
// worker; remote ones to the host, which answers in the order received. One remote request is in
// flight at a time, except the copy engine's, which are pipelined (packet requests of a download
// and the requests that open the files, packets of an upload) to keep a long link busy.
class ClientFileTransfer final
    : public Client,
      public FileControl,
      public common::FileTaskConsumer,
      public common::FileTaskProducer
{
public:
    // Remote requests in flight at most: the copy engine's largest window, the request that opens
    // the next file behind it and a cancel.
    static constexpr size_t kMaxRequestsInFlight = FileTransfer::kMaxPacketWindow + 2;

    // Every request to the client's own file worker counts as activity for |keep_awake|, as on
    // the host: a long copy keeps this computer from sleeping too.
    explicit ClientFileTransfer(
        std::shared_ptr<base::TaskRunner> io_task_runner,
        std::shared_ptr<base::KeepAwake> keep_awake = base::KeepAwake::create());
    ~ClientFileTransfer() final;

    // Before start().
    void setFileManagerWindow(std::shared_ptr<FileManagerWindowProxy> file_manager_window_proxy);

    // FileControl implementation.
    void getDriveList(common::FileTask::Target target) final;
    void getFileList(common::FileTask::Target target, const std::string& path) final;
    void createDirectory(common::FileTask::Target target, const std::string& path) final;
    void rename(common::FileTask::Target target, const std::string& old_name,
                const std::string& new_name) final;
    void remove(common::FileTask::Target target,
                std::shared_ptr<FileRemoveWindowProxy> remove_window_proxy,
                const FileRemover::TaskList& items) final;
    void transfer(std::shared_ptr<FileTransferWindowProxy> transfer_window_proxy,
                  FileTransfer::Type transfer_type,
                  const std::string& source_path,
                  const std::string& target_path,
                  const std::vector<FileTransfer::Item>& items) final;

    // common::FileTaskConsumer implementation.
    void doTask(std::shared_ptr<common::FileTask> task) final;

    // common::FileTaskProducer implementation.
    void onTaskDone(std::shared_ptr<common::FileTask> task) final;

protected:
    // Client implementation.
    void onSessionStarted(const base::Version& peer_version) final;

    // base::NetworkChannel::Listener implementation.
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onMessageWritten(size_t pending) final {}

private:
    FileTaskFactory* taskFactory(common::FileTask::Target target);
    void sendPendingTasks();

    std::shared_ptr<common::FileTaskConsumerProxy> consumer_proxy_;
    std::shared_ptr<common::FileTaskProducerProxy> producer_proxy_;
    std::unique_ptr<FileTaskFactory> local_task_factory_;
    std::unique_ptr<FileTaskFactory> remote_task_factory_;
    std::deque<std::shared_ptr<common::FileTask>> remote_task_queue_;
    size_t sent_count_ = 0; // The first tasks of the queue that the host has been sent.
    common::FileWorker local_worker_;
    std::shared_ptr<FileControlProxy> file_control_proxy_;
    std::shared_ptr<FileManagerWindowProxy> file_manager_window_proxy_;
    std::unique_ptr<FileRemover> remover_;
    std::unique_ptr<FileTransfer> transfer_;
};

} // namespace client

#endif // CLIENT_CLIENT_FILE_TRANSFER_H
