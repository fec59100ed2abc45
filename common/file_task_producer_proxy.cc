/*
 * Hands finished tasks to the producer within the caller's own call, until detaching clears the
 * pointer and later completions go nowhere.
 */
#include "common/file_task_producer_proxy.h"

#include <utility>

namespace common {

FileTaskProducerProxy::FileTaskProducerProxy(FileTaskProducer* producer)
    : producer_(producer)
{
    // Nothing
}

void FileTaskProducerProxy::dettach()
{
    producer_ = nullptr;
}

void FileTaskProducerProxy::onTaskDone(std::shared_ptr<FileTask> task)
{
    if (producer_)
        producer_->onTaskDone(std::move(task));
}

} // namespace common
