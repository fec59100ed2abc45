/*
 * Carries tasks from posting threads to the loop's thread and runs them when the pump asks. Posts
 * enter incoming_queue_ under its lock; the loop's thread swaps that queue into work_queue_ and
 * takes tasks from there without locking. Tasks with a due time move on to the delayed queue, and
 * non-nestable ones to a deferred queue served by doIdleWork(). nestable_tasks_allowed_ is cleared
 * around a running task, and doWorkBefore() and doDelayedWork() do nothing while it is false.
 */
#include "base/message_loop/message_loop.h"

#include "base/message_loop/message_loop_task_runner.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/message_loop/message_pump_default.h"
#include "base/message_loop/message_pump_win.h"

#include <limits>

namespace base {

namespace {

// Set by the constructor and cleared by the destructor, so both must run on the same thread, with
// one loop per thread at a time.
thread_local MessageLoop* g_current_loop = nullptr;

std::shared_ptr<MessagePump> createPump(MessageLoop::Type type)
{
    switch (type)
    {
        case MessageLoop::TYPE_ASIO:
            return std::make_shared<MessagePumpForAsio>();
        case MessageLoop::TYPE_WIN:
            return std::make_shared<MessagePumpForWin>();
        default:
            return std::make_shared<MessagePumpDefault>();
    }
}

} // namespace

MessageLoop::MessageLoop(Type type)
    : type_(type)
{
    g_current_loop = this;
    proxy_.reset(new MessageLoopTaskRunner(this));
    pump_ = createPump(type);
}

MessageLoop::~MessageLoop()
{
    // Destroying a task may post new ones (destructors of objects it owned); keep going until a
    // pass finds nothing, within reason.
    for (int i = 0; i < 100; ++i)
    {
        reloadWorkQueue();
        deletePendingTasks();
        if (!deletePendingTasks())
            break;
    }

    // Waits for posts in progress. Afterwards a task destructor that posts while incoming_queue_
    // is being destroyed finds no loop, instead of pushing into that queue.
    proxy_->willDestroyCurrentMessageLoop();
    proxy_.reset();
    g_current_loop = nullptr;

    // Members go in reverse order: the incoming queue (tasks posted during the last pass) before
    // the pump.
}

// static
MessageLoop* MessageLoop::current()
{
    return g_current_loop;
}

void MessageLoop::run()
{
    pump_->run(this);
}

void MessageLoop::quit()
{
    pump_->quit();
}

std::function<void()> MessageLoop::quitClosure()
{
    // Holds a raw pointer, so the closure must not be called after the loop is destroyed.
    return [this]() { quit(); };
}

std::shared_ptr<TaskRunner> MessageLoop::taskRunner() const
{
    return proxy_;
}

MessagePumpForAsio* MessageLoop::pumpAsio() const
{
    return static_cast<MessagePumpForAsio*>(pump_.get());
}

std::shared_ptr<MessagePumpForAsio> MessageLoop::sharedPumpAsio() const
{
    return std::static_pointer_cast<MessagePumpForAsio>(pump_);
}

void MessageLoop::addToIncomingQueue(std::function<void()> task,
                                     const std::chrono::milliseconds& delay, bool nestable)
{
    // Copied under the lock and woken after it is released, so the woken thread does not run into
    // a lock still held here.
    std::shared_ptr<MessagePump> pump;
    {
        std::lock_guard lock(incoming_queue_lock_);
        // Read before the push: of three posts made before the next reload, the first alone wakes
        // the pump.
        const bool was_empty = incoming_queue_.empty();
        // The due time is fixed at posting, so time spent waiting in this queue counts towards the
        // delay.
        incoming_queue_.emplace(std::move(task), calculateDelayedRuntime(delay), nestable);
        ++posted_count_;
        if (!was_empty)
            return; // The pump is already awake or about to be.
        pump = pump_;
    }
    pump->scheduleWork();
}

// static
PendingTask::TimePoint MessageLoop::calculateDelayedRuntime(const std::chrono::milliseconds& delay)
{
    // Zero marks an immediate task for doWorkBefore(), so negative delays run in posting order as
    // well.
    if (delay.count() <= 0)
        return 0;

    // Saturate rather than overflow for huge delays.
    PendingTask::TimePoint delay_ns;
    if (__builtin_mul_overflow(delay.count(), int64_t{1000000}, &delay_ns))
        return std::numeric_limits<PendingTask::TimePoint>::max();

    PendingTask::TimePoint result;
    if (__builtin_add_overflow(MessagePump::now(), delay_ns, &result))
        return std::numeric_limits<PendingTask::TimePoint>::max();
    return result;
}

void MessageLoop::reloadWorkQueue()
{
    // An earlier batch must be used up first to keep posting order. It also means the swap leaves
    // the incoming queue empty, so the next post wakes the pump.
    if (!work_queue_.empty())
        return;

    std::lock_guard lock(incoming_queue_lock_);
    if (incoming_queue_.empty())
        return;
    incoming_queue_.swap(work_queue_);
}

bool MessageLoop::deferOrRunPendingTask(PendingTask&& pending_task)
{
    // Deferred even when no other task is running; doIdleWork() picks it up. The result is true
    // only if a task ran.
    if (!pending_task.nestable)
    {
        deferred_non_nestable_work_queue_.push(std::move(pending_task));
        return false;
    }

    nestable_tasks_allowed_ = false;
    pending_task.task();
    nestable_tasks_allowed_ = true;
    return true;
}

void MessageLoop::addToDelayedWorkQueue(PendingTask&& pending_task)
{
    // Numbers follow the order of leaving the work queue. The addition below is unsigned because
    // signed overflow is undefined; 2147483647 is followed by -2147483648.
    pending_task.sequence_num = next_sequence_num_;
    // Wraps by design; ordering compares differences.
    next_sequence_num_ = static_cast<int32_t>(static_cast<uint32_t>(next_sequence_num_) + 1u);
    delayed_work_queue_.push(std::move(pending_task));
}

bool MessageLoop::doWork()
{
    return doWorkBefore(std::numeric_limits<uint64_t>::max());
}

// Bounds a later doWorkBefore() to tasks posted so far: with 7 posted and 5 taken, mark 7 lets two
// more be taken.
uint64_t MessageLoop::workMark()
{
    std::lock_guard lock(incoming_queue_lock_);
    return posted_count_;
}

// Runs at most one task per call. Delayed and non-nestable tasks met on the way are filed in their
// queues, and the search goes on.
bool MessageLoop::doWorkBefore(uint64_t mark)
{
    if (!nestable_tasks_allowed_)
        return false;

    for (;;)
    {
        reloadWorkQueue();
        if (work_queue_.empty())
            return false;

        do
        {
            if (taken_count_ >= mark)
                return false;

            PendingTask pending_task = std::move(work_queue_.front());
            work_queue_.pop();
            ++taken_count_;

            if (pending_task.delayed_run_time)
            {
                const PendingTask::TimePoint run_time = pending_task.delayed_run_time;
                // Compared before the push, while top() is still the old earliest task.
                const bool becomes_earliest = delayed_work_queue_.empty() ||
                    run_time < delayed_work_queue_.top().delayed_run_time;

                addToDelayedWorkQueue(std::move(pending_task));

                // Tell the pump whenever the earliest due time moves earlier, not only when the
                // queue was empty: a short delay posted after a long one must not wait for it.
                if (becomes_earliest)
                    pump_->scheduleDelayedWork(run_time);
            }
            else if (deferOrRunPendingTask(std::move(pending_task)))
            {
                return true;
            }
        }
        while (!work_queue_.empty());
    }
}

bool MessageLoop::doDelayedWork(MessagePump::TimePoint* next_delayed_work_time)
{
    if (!nestable_tasks_allowed_ || delayed_work_queue_.empty())
    {
        recent_time_ = *next_delayed_work_time = 0;
        return false;
    }

    const PendingTask::TimePoint next_run_time = delayed_work_queue_.top().delayed_run_time;
    // recent_time_ caches the last clock reading: at 100, tasks due at 80 and 90 run without a new
    // reading, while one due at 120 forces it.
    if (next_run_time > recent_time_)
    {
        recent_time_ = MessagePump::now();
        if (next_run_time > recent_time_)
        {
            *next_delayed_work_time = next_run_time;
            return false;
        }
    }

    // top() is const, so the cast is needed to move the task out. It is popped before it runs,
    // since a nested run may change the queue.
    PendingTask pending_task = std::move(const_cast<PendingTask&>(delayed_work_queue_.top()));
    delayed_work_queue_.pop();

    if (!delayed_work_queue_.empty())
        *next_delayed_work_time = delayed_work_queue_.top().delayed_run_time;

    return deferOrRunPendingTask(std::move(pending_task));
}

bool MessageLoop::doIdleWork()
{
    if (deferred_non_nestable_work_queue_.empty())
        return false;

    PendingTask pending_task = std::move(deferred_non_nestable_work_queue_.front());
    deferred_non_nestable_work_queue_.pop();

    nestable_tasks_allowed_ = false;
    pending_task.task();
    // Set to true rather than restored: after a nested run serves a deferred task, nestable tasks
    // may run inside the outer task too.
    nestable_tasks_allowed_ = true;
    return true;
}

bool MessageLoop::deletePendingTasks()
{
    bool did_work = !work_queue_.empty();

    while (!work_queue_.empty())
    {
        PendingTask pending_task = std::move(work_queue_.front());
        work_queue_.pop();
        // Counted although not run, so that taken_count_ stays comparable with posted_count_.
        ++taken_count_;
        if (pending_task.delayed_run_time)
            addToDelayedWorkQueue(std::move(pending_task));
    }

    did_work |= !deferred_non_nestable_work_queue_.empty();
    while (!deferred_non_nestable_work_queue_.empty())
        deferred_non_nestable_work_queue_.pop();

    did_work |= !delayed_work_queue_.empty();
    while (!delayed_work_queue_.empty())
        delayed_work_queue_.pop();

    return did_work;
}

} // namespace base
