#include "client/ui-host/client_host_window_util.h"

#include "client/ui/client_settings.h"
#include "client/ui/device_list_storage.h"
#include "client/ui-host/config_dialog.h"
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
    // The dialog asks for the settings password first when the settings are protected by one,
    // and closes at once when it is not given.
    ConfigDialog dialog(parent);
    dialog.exec();
    return !dialog.isLocked();
}

} // namespace client
