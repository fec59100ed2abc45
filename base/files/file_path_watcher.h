#ifndef BASE_FILES_FILE_PATH_WATCHER_H
#define BASE_FILES_FILE_PATH_WATCHER_H

#include <filesystem>
#include <functional>
#include <memory>

namespace base {

class TaskRunner;

// Reports changes of one file or folder to a callback on the thread of the given task runner.
// The watch sits on the target's folder (or, while the target is missing, on the closest existing
// folder above it), so changes of other entries of that folder are reported too. Used, and
// destroyed, on the task runner's thread; the callback may destroy the watcher.
class FilePathWatcher
{
public:
    // (target as passed to watch(), error). After an error nothing is watched any more.
    using Callback = std::function<void(const std::filesystem::path& path, bool error)>;

    class PlatformDelegate
    {
    public:
        explicit PlatformDelegate(std::shared_ptr<TaskRunner> task_runner);
        virtual ~PlatformDelegate();

        virtual bool watch(const std::filesystem::path& path, bool recursive,
                           const Callback& callback) = 0;
        virtual void cancel() = 0;

    protected:
        const std::shared_ptr<TaskRunner>& taskRunner() const { return task_runner_; }
        bool isCancelled() const { return cancelled_; }
        void setCancelled() { cancelled_ = true; }

    private:
        std::shared_ptr<TaskRunner> task_runner_;
        bool cancelled_ = false;
    };

    explicit FilePathWatcher(std::shared_ptr<TaskRunner> task_runner);
    ~FilePathWatcher();

    // False when no folder on the way from |path| to the root can be watched.
    bool watch(const std::filesystem::path& path, bool recursive, const Callback& callback);

private:
    std::unique_ptr<PlatformDelegate> impl_;

    FilePathWatcher(const FilePathWatcher&) = delete;
    FilePathWatcher& operator=(const FilePathWatcher&) = delete;
};

} // namespace base

#endif // BASE_FILES_FILE_PATH_WATCHER_H
