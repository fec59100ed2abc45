#ifndef BASE_MESSAGE_LOOP_MESSAGE_LOOP_H
#define BASE_MESSAGE_LOOP_MESSAGE_LOOP_H

#include "base/message_loop/message_pump.h"
#include "base/message_loop/pending_task.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace base {

class MessageLoopTaskRunner;
class MessagePumpForAsio;
class TaskRunner;

// The task loop of one thread: created, run and destroyed on that thread. Other threads reach it
// only through taskRunner(), which stays valid (and inert) after the loop is gone.
class MessageLoop final : public MessagePump::Delegate
{
public:
    enum Type
    {
        TYPE_DEFAULT = 0,
        TYPE_ASIO = 1,
        TYPE_WIN = 2
    };

    explicit MessageLoop(Type type = TYPE_DEFAULT);
    ~MessageLoop() override;

    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    static MessageLoop* current();

    void run();
    void quit();
    std::function<void()> quitClosure();

    std::shared_ptr<TaskRunner> taskRunner() const;

    // Only on a TYPE_ASIO loop.
    MessagePumpForAsio* pumpAsio() const;
    // The same, shared: asio objects that may outlive the loop keep their context alive.
    std::shared_ptr<MessagePumpForAsio> sharedPumpAsio() const;

    Type type() const { return type_; }

protected:
    // MessagePump::Delegate, on the loop's thread only.
    bool doWork() override;
    uint64_t workMark() override;
    bool doWorkBefore(uint64_t mark) override;
    bool doDelayedWork(MessagePump::TimePoint* next_delayed_work_time) override;
    bool doIdleWork() override;

private:
    friend class MessageLoopTaskRunner;
    friend class Thread;

    void addToIncomingQueue(std::function<void()> task, const std::chrono::milliseconds& delay,
                            bool nestable);
    static PendingTask::TimePoint calculateDelayedRuntime(const std::chrono::milliseconds& delay);
    void reloadWorkQueue();
    bool deferOrRunPendingTask(PendingTask&& pending_task);
    void addToDelayedWorkQueue(PendingTask&& pending_task);
    bool deletePendingTasks();

    const Type type_;
    PendingTask::TimePoint recent_time_ = 0;
    DelayedTaskQueue delayed_work_queue_;
    TaskQueue work_queue_;
    TaskQueue deferred_non_nestable_work_queue_;
    bool nestable_tasks_allowed_ = true;
    std::shared_ptr<MessagePump> pump_;
    TaskQueue incoming_queue_;
    std::mutex incoming_queue_lock_;
    int32_t next_sequence_num_ = 0;
    // Tasks ever added to the incoming queue (under its lock) and taken from the work queue (the
    // loop's thread); both queues keep posting order, so the two counts place every task.
    uint64_t posted_count_ = 0;
    uint64_t taken_count_ = 0;
    std::shared_ptr<MessageLoopTaskRunner> proxy_;
};

} // namespace base

#endif // BASE_MESSAGE_LOOP_MESSAGE_LOOP_H
