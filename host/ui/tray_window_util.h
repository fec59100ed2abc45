#ifndef HOST_UI_TRAY_WINDOW_UTIL_H
#define HOST_UI_TRAY_WINDOW_UTIL_H

class QWidget;

namespace host {

// How the window of a tray program leaves the screen and comes back. Where the desktop has a
// notification area the window hides behind its tray icon; where it has none, no icon would ever
// lead back to a hidden window, so a shown window is minimised instead and stays reachable. A
// window not shown yet stays hidden either way: a hidden start shows nothing, and a second start
// of the program brings the window up.
void hideToTray(QWidget* window);

// Shows |window| again, also when it was minimised in place of hiding.
void showFromTray(QWidget* window);

// Whether the host settings forbid leaving the tray program: as the settings file says where
// this account may read it, else as the service last said (|disabled_by_service|).
bool isExitDisabled(bool disabled_by_service);

} // namespace host

#endif // HOST_UI_TRAY_WINDOW_UTIL_H
