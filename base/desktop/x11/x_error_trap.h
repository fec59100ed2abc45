#ifndef BASE_DESKTOP_X11_X_ERROR_TRAP_H
#define BASE_DESKTOP_X11_X_ERROR_TRAP_H

#include <X11/Xlib.h>

namespace base::x11 {

// Catches the X errors of one connection on the calling thread while it lives, so that a vanished
// window or a bad drawable becomes an error result instead of the default handler ending the
// process. Errors of capture connections outside any trap are logged and ignored for the same
// reason; those of other connections go to the handler that was installed before.
class XErrorTrap
{
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();

    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits until the server has handled every request sent so far and returns the code of the
    // first error caught (0 when none); the trap then stops catching.
    int lastErrorAndDisable();

private:
    friend int handleXError(Display* display, XErrorEvent* event);

    Display* const display_;
    XErrorTrap* const outer_;
    // Errors of requests sent before the trap belong to whoever sent them.
    const unsigned long first_serial_;
    int error_code_ = 0;
    bool enabled_ = true;
};

} // namespace base::x11

#endif // BASE_DESKTOP_X11_X_ERROR_TRAP_H
