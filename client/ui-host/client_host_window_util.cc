#include "client/ui-host/client_host_window_util.h"

#include "client/ui/client_settings.h"
#include "client/ui/device_list_storage.h"
#include "host/host_settings.h"
#include "host/ui/check_password_dialog.h"
#include "host/ui/config_dialog.h"
#include "client/ui/application.h"
#include "qt_base/qt_task_runner.h"

namespace client {

namespace {

Application* application()
{
    return Application::instance();
}

} // namespace

std::shared_ptr<base::TaskRunner> uiTaskRunner()
{
    return application()->uiTaskRunner();
}

std::shared_ptr<base::TaskRunner> ioTaskRunner()
{
    return application()->ioTaskRunner();
}

qt_base::LocaleLoader* localeLoader()
{
    return application()->localeLoader();
}

ClientSettings& settings()
{
    return *Application::instance()->settings();
}

DeviceListStorage* recentDevices()
{
    return Application::instance()->recentDevices();
}

DeviceListStorage* favoriteDevices()
{
    return Application::instance()->favoriteDevices();
}

bool runHostSettingsDialog(QWidget* parent)
{
    if (host::HostSettings().passwordProtection())
    {
        host::CheckPasswordDialog dialog(parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }

    host::ConfigDialog(parent).exec();
    return true;
}

} // namespace client
