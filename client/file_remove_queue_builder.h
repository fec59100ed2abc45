#ifndef CLIENT_FILE_REMOVE_QUEUE_BUILDER_H
#define CLIENT_FILE_REMOVE_QUEUE_BUILDER_H

#include "client/file_remover.h"

namespace client {

// Walks a deletion selection, listing every folder, and makes the queue in which every entry comes
// before the folder that holds it. On this computer a folder is entered only when it is a real
// folder: a link to one is removed as a link, never followed.
class FileRemoveQueueBuilder final : public common::FileTaskProducer
{
public:
    using FinishCallback = std::function<void(proto::FileError)>;

    FileRemoveQueueBuilder(std::shared_ptr<common::FileTaskConsumerProxy> task_consumer_proxy,
                           common::FileTask::Target target);
    ~FileRemoveQueueBuilder() final;

    // |callback| is the builder's last action; its owner may destroy it there.
    void start(const FileRemover::TaskList& items, FinishCallback callback);

    FileRemover::TaskList takeQueue() { return std::move(tasks_); }

    // common::FileTaskProducer implementation.
    void onTaskDone(std::shared_ptr<common::FileTask> task) final;

private:
    void doPendingTasks();
    void onAborted(proto::FileError error_code);

    std::shared_ptr<common::FileTaskConsumerProxy> task_consumer_proxy_;
    std::shared_ptr<common::FileTaskProducerProxy> task_producer_proxy_;
    std::unique_ptr<FileTaskFactory> task_factory_;
    const common::FileTask::Target target_;
    FinishCallback callback_;
    FileRemover::TaskList pending_tasks_;
    FileRemover::TaskList tasks_;

    FileRemoveQueueBuilder(const FileRemoveQueueBuilder&) = delete;
    FileRemoveQueueBuilder& operator=(const FileRemoveQueueBuilder&) = delete;
};

} // namespace client

#endif // CLIENT_FILE_REMOVE_QUEUE_BUILDER_H
