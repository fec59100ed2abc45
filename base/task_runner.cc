#include "base/task_runner.h"

#include <utility>

namespace base {

namespace {

// Deletes the object exactly once: when the task runs, or when the task is destroyed unrun.
class DeleteHelper
{
public:
    DeleteHelper(void (*deleter)(const void*), const void* object)
        : deleter_(deleter), object_(object)
    {
    }

    ~DeleteHelper() { doDelete(); }

    DeleteHelper(const DeleteHelper&) = delete;
    DeleteHelper& operator=(const DeleteHelper&) = delete;

    void doDelete()
    {
        if (deleter_ && object_)
        {
            auto deleter = deleter_;
            const void* object = object_;
            deleter_ = nullptr;
            object_ = nullptr;
            deleter(object);
        }
    }

private:
    void (*deleter_)(const void*);
    const void* object_;
};

} // namespace

void TaskRunner::deleteSoonInternal(Deleter deleter, const void* object)
{
    // The task holds the only reference, so an unrun task deletes the object where it dies.
    auto helper = std::make_shared<DeleteHelper>(deleter, object);
    postNonNestableTask([helper = std::move(helper)]() { helper->doDelete(); });
}

} // namespace base
