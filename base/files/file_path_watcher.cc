/*
 * Passes watch requests on to a delegate made by createFilePathWatcherImpl(), which keeps platform
 * code out of the public class.
 */
#include "base/files/file_path_watcher.h"

#include "base/task_runner.h"

namespace base {

// Defined by the platform's implementation file.
std::unique_ptr<FilePathWatcher::PlatformDelegate> createFilePathWatcherImpl(
    std::shared_ptr<TaskRunner> task_runner);

FilePathWatcher::PlatformDelegate::PlatformDelegate(std::shared_ptr<TaskRunner> task_runner)
    : task_runner_(std::move(task_runner))
{
    // Nothing.
}

FilePathWatcher::PlatformDelegate::~PlatformDelegate() = default;

FilePathWatcher::FilePathWatcher(std::shared_ptr<TaskRunner> task_runner)
    : impl_(createFilePathWatcherImpl(std::move(task_runner)))
{
    // Nothing.
}

FilePathWatcher::~FilePathWatcher()
{
    // Runs while the delegate is still whole; impl_ is destroyed only after this body, so the
    // watch has ended by then.
    impl_->cancel();
}

bool FilePathWatcher::watch(const std::filesystem::path& path, bool recursive,
                            const Callback& callback)
{
    return impl_->watch(path, recursive, callback);
}

} // namespace base
