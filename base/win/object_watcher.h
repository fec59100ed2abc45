#ifndef BASE_WIN_OBJECT_WATCHER_H
#define BASE_WIN_OBJECT_WATCHER_H

#include "base/memory/local_memory.h"

#include <memory>

namespace base {
class TaskRunner;
} // namespace base

namespace base::win {

// Waits, off the owner's thread, for a descriptor to become readable (an eventfd, an inotify
// descriptor) and then tells the delegate on the owner's task runner. Each start reports at most
// one signal; the delegate re-arms by starting again. All calls come from the owner's thread.
class ObjectWatcher
{
public:
    using Handle = int;

    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        virtual void onObjectSignaled(Handle object) = 0;
    };

    explicit ObjectWatcher(std::shared_ptr<TaskRunner> task_runner);
    ~ObjectWatcher();

    ObjectWatcher(const ObjectWatcher&) = delete;
    ObjectWatcher& operator=(const ObjectWatcher&) = delete;

    bool startWatching(Handle object, Delegate* delegate);
    bool stopWatching();

private:
    class Impl;
    local_shared_ptr<Impl> impl_;
};

} // namespace base::win

#endif // BASE_WIN_OBJECT_WATCHER_H
