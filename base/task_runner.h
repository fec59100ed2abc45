#ifndef BASE_TASK_RUNNER_H
#define BASE_TASK_RUNNER_H

#include <chrono>
#include <functional>
#include <memory>

namespace base {

// Hands work to one particular thread. Runners are always owned through std::shared_ptr.
// A posted task runs on the runner's thread, never inside the posting call; a task that cannot
// be queued (the loop behind the runner is gone) is destroyed and nothing else happens.
class TaskRunner : public std::enable_shared_from_this<TaskRunner>
{
public:
    using Callback = std::function<void()>;
    using Milliseconds = std::chrono::milliseconds;

    virtual ~TaskRunner() = default;

    virtual bool belongsToCurrentThread() const = 0;
    virtual void postTask(Callback task) = 0;
    virtual void postDelayedTask(Callback task, const Milliseconds& delay) = 0;
    virtual void postNonNestableTask(Callback task) = 0;
    virtual void postNonNestableDelayedTask(Callback task, const Milliseconds& delay) = 0;
    virtual void postQuit() = 0;

    // Deletes |object| on the runner's thread once the loop is idle. When the task never runs
    // (loop gone at posting time or destroyed with the task queued), the object is deleted where
    // the task is destroyed.
    template <class T>
    void deleteSoon(std::unique_ptr<T> object)
    {
        deleteSoonInternal(&deleteObject<T>, object.release());
    }

private:
    using Deleter = void (*)(const void* object);

    template <class T>
    static void deleteObject(const void* object)
    {
        delete static_cast<const T*>(object);
    }

    void deleteSoonInternal(Deleter deleter, const void* object);
};

} // namespace base

#endif // BASE_TASK_RUNNER_H
