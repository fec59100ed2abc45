#ifndef COMMON_FILE_WORKER_H
#define COMMON_FILE_WORKER_H

#include <memory>

namespace base {
class KeepAwake;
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
    // Every request counts as activity for |keep_awake| (the system's layer in the installed
    // service), so that a running transfer keeps the computer from idle sleep; null for none.
    explicit FileWorker(std::shared_ptr<base::TaskRunner> task_runner,
                        std::shared_ptr<base::KeepAwake> keep_awake = nullptr);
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
