#include "qt_base/qt_task_runner.h"

#include "base/logging.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <sys/types.h>
#include <unistd.h>

namespace qt_base {

namespace {

class TaskEvent final : public QEvent
{
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 1);

    explicit TaskEvent(base::TaskRunner::Callback task)
        : QEvent(kType),
          task_(std::move(task))
    {
        // Nothing.
    }

    void run() { task_(); }

private:
    base::TaskRunner::Callback task_;
};

} // namespace

// Receives the task events; has the affinity of the thread that created the runner.
class QtTaskRunner::Impl final : public QObject
{
public:
    Impl() : thread_id_(gettid()) {}

    pid_t threadId() const { return thread_id_; }

protected:
    void customEvent(QEvent* event) final
    {
        if (event->type() == TaskEvent::kType)
            static_cast<TaskEvent*>(event)->run();
    }

private:
    const pid_t thread_id_;
};

QtTaskRunner::QtTaskRunner()
    : impl_(std::make_unique<Impl>())
{
    // Nothing.
}

QtTaskRunner::~QtTaskRunner()
{
    // Qt discards the events still queued for the receiver; their tasks are destroyed unrun.
    DCHECK(belongsToCurrentThread());
}

bool QtTaskRunner::belongsToCurrentThread() const
{
    return gettid() == impl_->threadId();
}

void QtTaskRunner::postTask(Callback task)
{
    QCoreApplication::postEvent(impl_.get(), new TaskEvent(std::move(task)), Qt::NormalEventPriority);
}

void QtTaskRunner::postDelayedTask(Callback /* task */, const Milliseconds& /* delay */)
{
    NOTIMPLEMENTED();
}

void QtTaskRunner::postNonNestableTask(Callback task)
{
    postTask(std::move(task));
}

void QtTaskRunner::postNonNestableDelayedTask(Callback /* task */, const Milliseconds& /* delay */)
{
    NOTIMPLEMENTED();
}

void QtTaskRunner::postQuit()
{
    NOTIMPLEMENTED();
}

} // namespace qt_base
