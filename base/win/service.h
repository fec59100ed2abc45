#ifndef BASE_WIN_SERVICE_H
#define BASE_WIN_SERVICE_H

#include "base/message_loop/message_loop.h"
#include "base/win/session_status.h"

#include <cstdint>
#include <memory>
#include <string>

namespace base {
class TaskRunner;
} // namespace base

namespace base::win {

// The base of a program that runs as a service under the system's service manager. exec() runs
// the whole life of the service on the calling thread; every control of the manager reaches the
// derived class as a task on that thread's loop, and the manager's thread waits until the handler
// has run.
class Service
{
public:
    Service(std::u16string_view name, MessageLoop::Type type);
    virtual ~Service();

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Returns when the service has stopped (true) or could not be started (false): no service
    // manager runs it, or its onStart failed.
    bool exec();

    std::shared_ptr<TaskRunner> taskRunner() const { return task_runner_; }
    const std::u16string& name() const { return name_; }

protected:
    friend class ServiceThread;

    // All four run on the service thread, one at a time. A start that fails (false) ends the
    // service at once: no control reaches it and the manager hears of the stop with an error.
    virtual bool onStart() = 0;
    virtual void onStop() = 0;
    virtual void onSessionEvent(SessionStatus status, uint32_t session_id) = 0;
    virtual void onPowerEvent(uint32_t event) = 0;

private:
    const MessageLoop::Type type_;
    const std::u16string name_;
    std::unique_ptr<MessageLoop> message_loop_;
    std::shared_ptr<TaskRunner> task_runner_;
};

} // namespace base::win

#endif // BASE_WIN_SERVICE_H
