#include "base/files/file_path_watcher.h"

#include "base/logging.h"
#include "base/task_runner.h"
#include "base/win/object_watcher.h"

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace base {

namespace {

// Names, size, attributes, permissions and writes of the folder's entries, and the folder itself
// going away (the watch then moves up).
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR;

// Errors that mean "this path cannot be watched, try its parent".
bool isToleratedError(int error_code)
{
    return error_code == ENOENT || error_code == EACCES || error_code == ENOTDIR;
}

enum class OpenResult { OK, NOT_WATCHABLE, FAILED };

// One inotify instance per watch: closing it drops every watch it holds. With |recursive| the
// subfolders existing now are watched as well; new ones are picked up on the next renewal.
OpenResult openChangeHandle(const std::filesystem::path& path, bool recursive, int* handle)
{
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
    {
        PLOG(ERROR) << "inotify_init1 failed";
        return OpenResult::FAILED;
    }

    if (inotify_add_watch(fd, path.c_str(), kWatchMask) < 0)
    {
        int error_code = errno;
        close(fd);
        if (isToleratedError(error_code))
            return OpenResult::NOT_WATCHABLE;

        PLOG_CODE(ERROR, error_code) << "inotify_add_watch failed";
        return OpenResult::FAILED;
    }

    if (recursive)
    {
        std::error_code error_code;
        std::filesystem::recursive_directory_iterator it(
            path, std::filesystem::directory_options::skip_permission_denied, error_code);
        for (; !error_code && it != std::filesystem::recursive_directory_iterator();
             it.increment(error_code))
        {
            std::error_code type_error;
            if (!it->is_directory(type_error) || it->is_symlink(type_error))
                continue;

            // A subfolder that vanished meanwhile is no reason to fail the whole watch.
            if (inotify_add_watch(fd, it->path().c_str(), kWatchMask) < 0 &&
                !isToleratedError(errno))
            {
                PLOG(ERROR) << "inotify_add_watch failed";
                close(fd);
                return OpenResult::FAILED;
            }
        }
    }

    *handle = fd;
    return OpenResult::OK;
}

class FilePathWatcherImpl final
    : public FilePathWatcher::PlatformDelegate,
      public win::ObjectWatcher::Delegate
{
public:
    explicit FilePathWatcherImpl(std::shared_ptr<TaskRunner> task_runner);
    ~FilePathWatcherImpl() final;

    // FilePathWatcher::PlatformDelegate implementation.
    bool watch(const std::filesystem::path& path, bool recursive,
               const FilePathWatcher::Callback& callback) final;
    void cancel() final;

    // win::ObjectWatcher::Delegate implementation.
    void onObjectSignaled(win::ObjectWatcher::Handle object) final;

private:
    bool updateWatch();
    void destroyWatch();

    FilePathWatcher::Callback callback_;
    std::filesystem::path target_;
    bool* was_deleted_ptr_ = nullptr;
    int handle_ = -1;
    win::ObjectWatcher watcher_;
    bool recursive_ = false;
    std::optional<std::filesystem::file_time_type> last_modified_;
};

FilePathWatcherImpl::FilePathWatcherImpl(std::shared_ptr<TaskRunner> task_runner)
    : PlatformDelegate(task_runner),
      watcher_(task_runner)
{
    // Nothing.
}

FilePathWatcherImpl::~FilePathWatcherImpl()
{
    // Tells a notification being handled that the object died inside its callback.
    if (was_deleted_ptr_)
        *was_deleted_ptr_ = true;

    watcher_.stopWatching();

    // cancel() has closed the handle already when the owning watcher ran it.
    if (handle_ >= 0)
        close(handle_);
}

bool FilePathWatcherImpl::watch(const std::filesystem::path& path, bool recursive,
                                const FilePathWatcher::Callback& callback)
{
    DCHECK(taskRunner()->belongsToCurrentThread());

    callback_ = callback;
    target_ = path;
    recursive_ = recursive;

    std::error_code error_code;
    auto last_modified = std::filesystem::last_write_time(target_, error_code);
    if (error_code)
    {
        LOG(WARNING) << "std::filesystem::last_write_time failed: " << error_code.message();
    }
    else
    {
        last_modified_ = last_modified;
    }

    if (!updateWatch())
        return false;

    watcher_.startWatching(handle_, this);
    return true;
}

void FilePathWatcherImpl::cancel()
{
    setCancelled();

    if (!callback_)
        return;

    DCHECK(taskRunner()->belongsToCurrentThread());

    destroyWatch();
    callback_ = nullptr;
}

void FilePathWatcherImpl::onObjectSignaled(win::ObjectWatcher::Handle /* object */)
{
    DCHECK(taskRunner()->belongsToCurrentThread());

    bool was_deleted = false;
    was_deleted_ptr_ = &was_deleted;

    if (!updateWatch())
    {
        was_deleted_ptr_ = nullptr;
        // Copied: the callback may destroy this object.
        FilePathWatcher::Callback callback = callback_;
        std::filesystem::path target = target_;
        callback(target, true);
        return;
    }

    std::error_code error_code;
    auto last_modified = std::filesystem::last_write_time(target_, error_code);

    FilePathWatcher::Callback callback = callback_;
    std::filesystem::path target = target_;

    if (recursive_)
    {
        callback(target, false);
    }
    else if (error_code)
    {
        // The target is gone: reported once, until it exists again.
        if (last_modified_.has_value())
        {
            last_modified_.reset();
            callback(target, false);
        }
    }
    else
    {
        last_modified_ = last_modified;
        callback(target, false);
    }

    if (was_deleted)
        return;

    // A watcher cancelled inside its callback stays stopped.
    if (handle_ >= 0)
        watcher_.startWatching(handle_, this);

    was_deleted_ptr_ = nullptr;
}

bool FilePathWatcherImpl::updateWatch()
{
    destroyWatch();

    // The walk needs a path whose parents lead to the root.
    std::error_code error_code;
    std::filesystem::path current = std::filesystem::absolute(target_, error_code);
    if (error_code)
        return false;
    current = current.lexically_normal();
    if (!current.has_filename() && current != current.root_path())
        current = current.parent_path();

    std::vector<std::filesystem::path> child_names;
    int handle = -1;

    // Up to the closest folder that can be watched.
    for (;;)
    {
        OpenResult result = openChangeHandle(current, recursive_, &handle);
        if (result == OpenResult::OK)
            break;
        if (result == OpenResult::FAILED)
            return false;

        child_names.push_back(current.filename());
        std::filesystem::path parent = current.parent_path();
        if (parent == current || parent.empty())
            return false;
        current = std::move(parent);
    }

    // Then back down as far as the path exists, in case it appeared meanwhile.
    while (!child_names.empty())
    {
        std::filesystem::path child = current / child_names.back();
        child_names.pop_back();

        int child_handle = -1;
        OpenResult result = openChangeHandle(child, recursive_, &child_handle);
        if (result == OpenResult::NOT_WATCHABLE)
            break;
        if (result == OpenResult::FAILED)
        {
            close(handle);
            return false;
        }

        close(handle);
        handle = child_handle;
        current = std::move(child);
    }

    handle_ = handle;
    return true;
}

void FilePathWatcherImpl::destroyWatch()
{
    if (handle_ < 0)
        return;

    watcher_.stopWatching();
    close(handle_);
    handle_ = -1;
}

} // namespace

std::unique_ptr<FilePathWatcher::PlatformDelegate> createFilePathWatcherImpl(
    std::shared_ptr<TaskRunner> task_runner)
{
    return std::make_unique<FilePathWatcherImpl>(std::move(task_runner));
}

} // namespace base
