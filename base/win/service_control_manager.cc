/*
 * Picks the service manager for the whole process: a pointer installed by tests wins, otherwise
 * one systemd manager, built on the first call that needs it, serves all callers.
 */
#include "base/win/service_control_manager.h"

#include "base/win/systemd_service_manager.h"

#include <atomic>

namespace base::win {

namespace {

std::atomic<ServiceControlManager*> g_manager_for_testing{ nullptr };

} // namespace

// static
ServiceControlManager* ServiceControlManager::current()
{
    if (ServiceControlManager* manager = g_manager_for_testing.load())
        return manager;
    static SystemdServiceManager systemd_manager;
    return &systemd_manager;
}

// static
void ServiceControlManager::setCurrentForTesting(ServiceControlManager* manager)
{
    g_manager_for_testing.store(manager);
}

} // namespace base::win
