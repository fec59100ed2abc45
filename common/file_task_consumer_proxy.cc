/*
 * Passes tasks straight on to the consumer until detaching clears the pointer; a task dropped
 * after that gets no reply here.
 */
#include "common/file_task_consumer_proxy.h"

#include <utility>

namespace common {

FileTaskConsumerProxy::FileTaskConsumerProxy(FileTaskConsumer* consumer)
    : consumer_(consumer)
{
    // Nothing
}

void FileTaskConsumerProxy::dettach()
{
    consumer_ = nullptr;
}

void FileTaskConsumerProxy::doTask(std::shared_ptr<FileTask> task)
{
    if (consumer_)
        consumer_->doTask(std::move(task));
}

} // namespace common
