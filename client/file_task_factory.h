/*
 * Declares a builder of file tasks; FileTransfer holds one for its source and one for its target,
 * and the copy direction decides which is local.
 */
#ifndef CLIENT_FILE_TASK_FACTORY_H
#define CLIENT_FILE_TASK_FACTORY_H

#include "common/file_task.h"

#include <memory>
#include <string>

namespace common {
class FileTaskProducerProxy;
} // namespace common

namespace client {

// Makes the file tasks of one producer for one side (local or remote).
class FileTaskFactory
{
public:
    FileTaskFactory(std::shared_ptr<common::FileTaskProducerProxy> producer_proxy,
                    common::FileTask::Target target);
    ~FileTaskFactory();

    // Takes over a request the caller has filled in, for kinds without a method of their own, such
    // as packets.
    std::shared_ptr<common::FileTask> makeTask(std::unique_ptr<proto::FileRequest> request);

    std::shared_ptr<common::FileTask> fileList(const std::string& path);
    std::shared_ptr<common::FileTask> createDirectory(const std::string& path);

    // FileTransfer::takePrefetch() compares this with a task's target to sort kept replies.
    common::FileTask::Target target() const { return target_; }

private:
    std::shared_ptr<common::FileTaskProducerProxy> producer_proxy_;
    const common::FileTask::Target target_;

    FileTaskFactory(const FileTaskFactory&) = delete;
    FileTaskFactory& operator=(const FileTaskFactory&) = delete;
};

} // namespace client

#endif // CLIENT_FILE_TASK_FACTORY_H
