#ifndef CLIENT_FILE_REMOVER_H
#define CLIENT_FILE_REMOVER_H

#include "common/file_task.h"
#include "common/file_task_producer.h"

#include <QMetaType>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace base {
class TaskRunner;
} // namespace base

namespace common {
class FileTaskConsumerProxy;
class FileTaskProducerProxy;
} // namespace common

namespace client {

class FileRemoveQueueBuilder;
class FileRemoveWindowProxy;
class FileRemoverProxy;
class FileTaskFactory;

// Deletes a selection of files and folders on one side of a file transfer session, everything in
// a folder before the folder itself. Lives on the IO thread; created and destroyed by the session
// core.
class FileRemover final : public common::FileTaskProducer
{
public:
    struct Task
    {
        Task() = default;
        Task(const std::string& path, bool is_directory) : path(path), is_directory(is_directory) {}

        std::string path; // UTF-8, full path.
        bool is_directory = false;
    };

    using TaskList = std::deque<Task>;

    enum Action
    {
        ASK = 0,
        ABORT = 1,
        SKIP = 2,
        SKIP_ALL = 4
    };

    using FinishCallback = std::function<void()>;

    FileRemover(std::shared_ptr<base::TaskRunner> task_runner,
                std::shared_ptr<FileRemoveWindowProxy> remove_window_proxy,
                std::shared_ptr<common::FileTaskConsumerProxy> task_consumer_proxy,
                common::FileTask::Target target);
    ~FileRemover() final;

    void start(const TaskList& items, FinishCallback finish_callback);
    void stop();
    void setAction(Action action);

    // common::FileTaskProducer implementation.
    void onTaskDone(std::shared_ptr<common::FileTask> task) final;

private:
    void onQueueBuilded(proto::FileError error_code);
    void doCurrentTask();
    void finish();

    std::shared_ptr<FileRemoverProxy> remover_proxy_;
    std::shared_ptr<FileRemoveWindowProxy> remove_window_proxy_;
    std::shared_ptr<common::FileTaskConsumerProxy> task_consumer_proxy_;
    std::shared_ptr<common::FileTaskProducerProxy> task_producer_proxy_;
    std::unique_ptr<FileTaskFactory> task_factory_;
    std::unique_ptr<FileRemoveQueueBuilder> queue_builder_;
    TaskList tasks_;
    FinishCallback finish_callback_;
    Action action_ = ASK;
    int tasks_count_ = 0;

    FileRemover(const FileRemover&) = delete;
    FileRemover& operator=(const FileRemover&) = delete;
};

} // namespace client

Q_DECLARE_METATYPE(client::FileRemover::TaskList)

#endif // CLIENT_FILE_REMOVER_H
