#ifndef CLIENT_FILE_TRANSFER_QUEUE_BUILDER_H
#define CLIENT_FILE_TRANSFER_QUEUE_BUILDER_H

#include "client/file_transfer.h"

namespace client {

// Walks a copy selection on the source side, listing every folder, and makes the flat queue of
// copy steps in which every folder comes before what it holds.
class FileTransferQueueBuilder final : public common::FileTaskProducer
{
public:
    using FinishCallback = std::function<void(proto::FileError)>;

    FileTransferQueueBuilder(std::shared_ptr<common::FileTaskConsumerProxy> task_consumer_proxy,
                             common::FileTask::Target target);
    ~FileTransferQueueBuilder() final;

    // |callback| is the builder's last action; its owner may destroy it there.
    void start(const std::string& source_path,
               const std::string& target_path,
               const std::vector<FileTransfer::Item>& items,
               FinishCallback callback);

    std::deque<FileTransfer::Task> takeQueue() { return std::move(tasks_); }
    int64_t totalSize() const { return total_size_; }

    // A name a listing may hand us: one path element that names no other folder.
    static bool isSafeName(const std::string& name);

    // common::FileTaskProducer implementation.
    void onTaskDone(std::shared_ptr<common::FileTask> task) final;

private:
    bool addPendingTask(const std::string& source_folder,
                        const std::string& target_folder,
                        const std::string& name,
                        bool is_directory,
                        uint64_t size);
    void doPendingTasks();
    void onAborted(proto::FileError error_code);

    std::shared_ptr<common::FileTaskConsumerProxy> task_consumer_proxy_;
    std::shared_ptr<common::FileTaskProducerProxy> task_producer_proxy_;
    std::unique_ptr<FileTaskFactory> task_factory_;
    FinishCallback callback_;
    std::deque<FileTransfer::Task> pending_tasks_;
    std::deque<FileTransfer::Task> tasks_;
    int64_t total_size_ = 0;

    FileTransferQueueBuilder(const FileTransferQueueBuilder&) = delete;
    FileTransferQueueBuilder& operator=(const FileTransferQueueBuilder&) = delete;
};

} // namespace client

#endif // CLIENT_FILE_TRANSFER_QUEUE_BUILDER_H
