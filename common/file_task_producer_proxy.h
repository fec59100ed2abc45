#ifndef COMMON_FILE_TASK_PRODUCER_PROXY_H
#define COMMON_FILE_TASK_PRODUCER_PROXY_H

#include "common/file_task_producer.h"

namespace common {

// Stands between tasks in flight and their producer, so that a task finishing after the producer
// has gone reaches nobody. No locking and no thread hop: onTaskDone() runs on the thread that
// completes the task, and dettach() must be called on that same thread.
class FileTaskProducerProxy final : public FileTaskProducer
{
public:
    explicit FileTaskProducerProxy(FileTaskProducer* producer);
    ~FileTaskProducerProxy() override = default;

    void dettach();

    // FileTaskProducer implementation.
    void onTaskDone(std::shared_ptr<FileTask> task) override;

private:
    FileTaskProducer* producer_; // Not owned; null once detached.

    FileTaskProducerProxy(const FileTaskProducerProxy&) = delete;
    FileTaskProducerProxy& operator=(const FileTaskProducerProxy&) = delete;
};

} // namespace common

#endif // COMMON_FILE_TASK_PRODUCER_PROXY_H
