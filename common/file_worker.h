#ifndef COMMON_FILE_WORKER_H
#define COMMON_FILE_WORKER_H

#include <memory>

namespace base {
class TaskRunner;
} // namespace base

namespace common {

class FileTask;

// Carries out file-transfer requests against the local file system, one reply per request, on
// the thread of its task runner (on the host a thread that acts as the logged-on user). Holds at
// most one download and one upload at a time.
class FileWorker
{
public:
    explicit FileWorker(std::shared_ptr<base::TaskRunner> task_runner);
    ~FileWorker();

    // Returns at once; may be called from any thread. The reply is set on the worker's thread,
    // which tells the task's producer proxy there. Queued requests still run after the worker
    // object is gone.
    void doRequest(std::shared_ptr<FileTask> task);

private:
    class Impl;
    std::shared_ptr<Impl> impl_;

    FileWorker(const FileWorker&) = delete;
    FileWorker& operator=(const FileWorker&) = delete;
};

} // namespace common

#endif // COMMON_FILE_WORKER_H
