#include "host/ui/tray_window_util.h"

#include "base/logging.h"
#include "host/host_settings.h"

#include <QSystemTrayIcon>
#include <QWidget>

namespace host {

void hideToTray(QWidget* window)
{
    // A window not shown yet (a hidden start) is left so: shown minimised it is mapped, which
    // without a window manager puts it on the desktop at full size. A second start of the
    // program brings it up.
    if (QSystemTrayIcon::isSystemTrayAvailable() || !window->isVisible())
    {
        window->hide();
        return;
    }

    LOG(INFO) << "No system tray: the window is minimized instead";
    window->showMinimized();
}

void showFromTray(QWidget* window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
}

bool isExitDisabled(bool disabled_by_service)
{
    if (!HostSettings::isDefaultFileReadable())
        return disabled_by_service;
    return HostSettings().isApplicationShutdownDisabled();
}

} // namespace host
