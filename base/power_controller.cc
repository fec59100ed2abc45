/*
 * Routes the four static power actions to one process-wide backend. Each goes through perform(),
 * which fetches the backend, runs the action and logs a failure under the call name it was given.
 * setBackend() swaps the backend under the same lock.
 */
#include "base/power_controller.h"

#include "base/logging.h"
#include "base/power_backend.h"

#include <mutex>

namespace base {

namespace {

std::mutex& backendLock()
{
    static std::mutex lock;
    return lock;
}

// Created on first use; read or replace it only with backendLock() held.
std::shared_ptr<PowerBackend>& installedBackend()
{
    static std::shared_ptr<PowerBackend> backend = std::make_shared<RecordingPowerBackend>();
    return backend;
}

bool perform(PowerBackend::Action action, const char* call)
{
    // The copied pointer keeps the backend alive if another thread replaces it, and lets the
    // action run without the lock.
    std::shared_ptr<PowerBackend> backend;
    {
        std::lock_guard lock(backendLock());
        backend = installedBackend();
    }

    std::string error;
    if (!backend->perform(action, &error))
    {
        LOG(WARNING) << call << " failed: " << error;
        return false;
    }
    return true;
}

} // namespace

// static
bool PowerController::shutdown()
{
    return perform(PowerBackend::Action::SHUTDOWN, "InitiateSystemShutdownExW");
}

// static
bool PowerController::reboot()
{
    return perform(PowerBackend::Action::REBOOT, "InitiateSystemShutdownExW");
}

// static
bool PowerController::logoff()
{
    return perform(PowerBackend::Action::LOGOFF, "WTSLogoffSession");
}

// static
bool PowerController::lock()
{
    return perform(PowerBackend::Action::LOCK, "LockWorkStation");
}

// static
std::shared_ptr<PowerBackend> PowerController::setBackend(std::shared_ptr<PowerBackend> backend)
{
    std::lock_guard lock(backendLock());
    if (!backend)
        backend = std::make_shared<RecordingPowerBackend>();
    // After the swap the parameter holds the previous backend, which is handed to the caller.
    std::swap(installedBackend(), backend);
    return backend;
}

} // namespace base
