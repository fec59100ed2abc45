#ifndef COMMON_FILE_TASK_H
#define COMMON_FILE_TASK_H

#include "proto/file_transfer.pb.h"

#include <memory>

namespace common {

class FileTaskProducerProxy;

// One file-transfer request on its way from a producer to a consumer, and its reply on the way
// back. Always held by std::shared_ptr.
class FileTask : public std::enable_shared_from_this<FileTask>
{
public:
    enum class Target { LOCAL = 0, REMOTE = 1 };

    FileTask(std::shared_ptr<FileTaskProducerProxy> producer_proxy,
             std::unique_ptr<proto::FileRequest> request,
             Target target);
    virtual ~FileTask();

    const proto::FileRequest& request() const { return *request_; }

    // An empty reply (error code FILE_ERROR_UNKNOWN), shared by all tasks, until setReply().
    const proto::FileReply& reply() const;

    Target target() const { return target_; }

    // Stores |reply| (replacing any earlier one) and tells the producer proxy.
    void setReply(std::unique_ptr<proto::FileReply> reply);

private:
    std::shared_ptr<FileTaskProducerProxy> producer_proxy_;
    const Target target_;
    const std::unique_ptr<proto::FileRequest> request_;
    std::unique_ptr<proto::FileReply> reply_;

    FileTask(const FileTask&) = delete;
    FileTask& operator=(const FileTask&) = delete;
};

} // namespace common

#endif // COMMON_FILE_TASK_H
