#ifndef CLIENT_UI_HOST_CLIENT_HOST_WINDOW_UTIL_H
#define CLIENT_UI_HOST_CLIENT_HOST_WINDOW_UTIL_H

#include <memory>

class QWidget;

namespace base {
class TaskRunner;
} // namespace base

namespace qt_base {
class LocaleLoader;
} // namespace qt_base

namespace client {

class ClientSettings;
class DeviceListStorage;

// What the main window takes from the running application object.
std::shared_ptr<base::TaskRunner> uiTaskRunner();
std::shared_ptr<base::TaskRunner> ioTaskRunner();
qt_base::LocaleLoader* localeLoader();
ClientSettings& settings();
// The recent computers and the collection (favourites).
DeviceListStorage* recentDevices();
DeviceListStorage* favoriteDevices();

// The host settings as a modal dialog: asks for the settings password first when the settings
// are protected by one. True when the dialog ran (the settings may have changed).
bool runHostSettingsDialog(QWidget* parent);

} // namespace client

#endif // CLIENT_UI_HOST_CLIENT_HOST_WINDOW_UTIL_H
