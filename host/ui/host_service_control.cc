/*
 * Looks up a Windows service by name and queries or changes its state. Each call opens its own
 * controller, so nothing is shared between calls. Starting and stopping warn separately about a
 * service that cannot be opened and a request that fails, and restarting chains the two.
 */
#include "host/ui/host_service_control.h"

#include "base/win/service_controller.h"

#include <QMessageBox>

namespace host {

// static
bool HostServiceControl::isStarted(const char16_t* service_name)
{
    base::win::ServiceController controller = base::win::ServiceController::open(service_name);
    // A service that cannot be opened counts as not started, and no warning is shown for it.
    return controller.isValid() && controller.isRunning();
}

// static
bool HostServiceControl::start(const char16_t* service_name, QWidget* parent)
{
    base::win::ServiceController controller = base::win::ServiceController::open(service_name);
    if (!controller.isValid())
    {
        QMessageBox::warning(parent, tr("Warning"), tr("Could not access the service."),
                             QMessageBox::Ok);
        return false;
    }

    if (!controller.start())
    {
        QMessageBox::warning(parent, tr("Warning"), tr("The service could not be started."),
                             QMessageBox::Ok);
        return false;
    }
    return true;
}

// static
bool HostServiceControl::stop(const char16_t* service_name, QWidget* parent)
{
    base::win::ServiceController controller = base::win::ServiceController::open(service_name);
    if (!controller.isValid())
    {
        QMessageBox::warning(parent, tr("Warning"), tr("Could not access the service."),
                             QMessageBox::Ok);
        return false;
    }

    if (!controller.stop())
    {
        QMessageBox::warning(parent, tr("Warning"), tr("The service could not be stopped."),
                             QMessageBox::Ok);
        return false;
    }
    return true;
}

// static
bool HostServiceControl::restart(const char16_t* service_name, QWidget* parent)
{
    // The failed step has already shown its warning, so returning here keeps a second one from
    // following and leaves start uncalled.
    if (!stop(service_name, parent))
        return false;
    return start(service_name, parent);
}

} // namespace host
