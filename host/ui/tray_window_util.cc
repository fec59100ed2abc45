#include "host/ui/tray_window_util.h"

#include "base/logging.h"
#include "host/host_settings.h"

#include <QSystemTrayIcon>
#include <QWidget>

namespace host {

void hideToTray(QWidget* window)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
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
