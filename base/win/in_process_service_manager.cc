/*
 * Runs a service main on its own thread while startDispatcher blocks its caller, and lets other
 * threads send controls to the registered handler. The service reports back through setStatus,
 * which records the status and wakes the waiters. All shared state is guarded by lock_, and
 * changed_ signals each change that a wait depends on.
 */
#include "base/win/in_process_service_manager.h"

#include "base/threading/scoped_alternate_signal_stack.h"

#include <cerrno>

namespace base::win {

InProcessServiceManager::~InProcessServiceManager() = default;

void InProcessServiceManager::setDispatcherError(uint32_t error)
{
    std::lock_guard lock(lock_);
    dispatcher_error_ = error;
}

void InProcessServiceManager::setRegistrationError(uint32_t error)
{
    std::lock_guard lock(lock_);
    registration_error_ = error;
}

uint32_t InProcessServiceManager::sendControl(uint32_t control, uint32_t event_type,
                                              void* event_data)
{
    ControlHandlerFunction handler;
    {
        std::lock_guard lock(lock_);
        handler = handler_;
        if (!handler)
            return ERROR_CALL_NOT_IMPLEMENTED;
        ++controls_in_flight_;
    }
    // Called without the lock, because a handler that reports a status enters setStatus, which
    // takes it. The in-flight count keeps startDispatcher from returning meanwhile.
    const uint32_t result = handler(control, event_type, event_data, nullptr);

    std::lock_guard lock(lock_);
    --controls_in_flight_;
    changed_.notify_all();
    return result;
}

// Searches all statuses recorded so far, so a state that has already passed, or that an earlier
// run reported, ends the wait at once.
void InProcessServiceManager::waitForState(uint32_t state)
{
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&]() {
        for (const ServiceStatus& status : statuses_)
        {
            if (status.current_state == state)
                return true;
        }
        return false;
    });
}

std::vector<ServiceStatus> InProcessServiceManager::statuses() const
{
    std::lock_guard lock(lock_);
    return statuses_;
}

bool InProcessServiceManager::startDispatcher(std::u16string_view /* service_name */,
                                              ServiceMainFunction service_main, uint32_t* error)
{
    {
        std::lock_guard lock(lock_);
        if (dispatcher_error_)
        {
            *error = dispatcher_error_;
            // Cleared after one use, unlike the registration error, which stays until it is set to
            // 0.
            dispatcher_error_ = 0;
            return false;
        }
        main_returned_ = false;
        stopped_ = false;
    }

    std::thread main_thread([this, service_main]() {
        ScopedAlternateSignalStack signal_stack;
        service_main();
        std::lock_guard lock(lock_);
        main_returned_ = true;
        changed_.notify_all();
    });

    {
        // A service main that returns without a control handler has given up.
        std::unique_lock lock(lock_);
        // A main that returns with a handler registered does not end the wait; the service then
        // runs until it reports SERVICE_STOPPED.
        changed_.wait(lock, [this]() { return stopped_ || (main_returned_ && !handler_); });
    }
    // Joined without the lock, which the thread needs to set main_returned_.
    main_thread.join();

    // As with a real manager, no control is delivered once the dispatcher has returned.
    std::unique_lock lock(lock_);
    // Removed before the wait so that no new control can start and the count can only fall.
    handler_ = nullptr;
    changed_.wait(lock, [this]() { return controls_in_flight_ == 0; });
    return true;
}

StatusHandle InProcessServiceManager::registerControlHandler(
    std::u16string_view /* service_name */, ControlHandlerFunction handler, uint32_t* error)
{
    std::lock_guard lock(lock_);
    if (registration_error_)
    {
        *error = registration_error_;
        return nullptr;
    }
    handler_ = handler;
    return this;
}

bool InProcessServiceManager::setStatus(StatusHandle handle, const ServiceStatus& status,
                                        uint32_t* error)
{
    std::lock_guard lock(lock_);
    // The valid handle is this object, so the null handle of a failed registration is refused.
    if (handle != this)
    {
        *error = EINVAL;
        return false;
    }
    statuses_.push_back(status);
    if (status.current_state == SERVICE_STOPPED)
        stopped_ = true;
    changed_.notify_all();
    return true;
}

} // namespace base::win
