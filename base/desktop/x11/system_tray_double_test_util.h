#ifndef BASE_DESKTOP_X11_SYSTEM_TRAY_DOUBLE_TEST_UTIL_H
#define BASE_DESKTOP_X11_SYSTEM_TRAY_DOUBLE_TEST_UTIL_H

// Xlib stays out of the header: its macros (Bool, Status) clash with Qt and protobuf headers.
typedef struct _XDisplay Display;
typedef unsigned long Window;

#include <memory>
#include <string>

namespace base::test {

// A desktop's notification area, as far as a program can see one: while it lives, a window of
// its own owns the screen's tray selection "_NET_SYSTEM_TRAY_S<n>" and the arrival is announced
// with the MANAGER message. Docking requests are received and ignored.
class SystemTrayDouble
{
public:
    ~SystemTrayDouble();

    // Null when the display cannot be opened or the selection is taken.
    static std::unique_ptr<SystemTrayDouble> start(const std::string& display_name);

private:
    SystemTrayDouble(Display* display, Window window);

    Display* const display_;
    const Window window_;
};

} // namespace base::test

#endif // BASE_DESKTOP_X11_SYSTEM_TRAY_DOUBLE_TEST_UTIL_H
