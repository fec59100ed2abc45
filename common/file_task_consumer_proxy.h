#ifndef COMMON_FILE_TASK_CONSUMER_PROXY_H
#define COMMON_FILE_TASK_CONSUMER_PROXY_H

#include "common/file_task_consumer.h"

namespace common {

// Stands between producers and a consumer that may go away first; calls after dettach() are
// dropped. Like the producer proxy it neither locks nor changes threads.
class FileTaskConsumerProxy final : public FileTaskConsumer
{
public:
    explicit FileTaskConsumerProxy(FileTaskConsumer* consumer);
    ~FileTaskConsumerProxy() override = default;

    void dettach();

    // FileTaskConsumer implementation.
    void doTask(std::shared_ptr<FileTask> task) override;

private:
    FileTaskConsumer* consumer_; // Not owned; null once detached.

    FileTaskConsumerProxy(const FileTaskConsumerProxy&) = delete;
    FileTaskConsumerProxy& operator=(const FileTaskConsumerProxy&) = delete;
};

} // namespace common

#endif // COMMON_FILE_TASK_CONSUMER_PROXY_H
