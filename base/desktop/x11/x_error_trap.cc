#include "base/desktop/x11/x_error_trap.h"

#include "base/desktop/x11/x_display.h"
#include "base/logging.h"

#include <mutex>

namespace base::x11 {

namespace {

// A connection is used on one thread only, so the innermost trap of this thread is the one that
// an error of its connection belongs to.
thread_local XErrorTrap* t_current_trap = nullptr;

std::once_flag g_handler_once;
// A handler someone else installed before ours; null when it was Xlib's default, which ends the
// process.
XErrorHandler g_previous_handler = nullptr;

} // namespace

int handleXError(Display* display, XErrorEvent* event)
{
    for (XErrorTrap* trap = t_current_trap; trap; trap = trap->outer_)
    {
        if (trap->display_ == display && trap->enabled_ && event->serial >= trap->first_serial_)
        {
            if (!trap->error_code_)
                trap->error_code_ = event->error_code;
            return 0;
        }
    }

    // Errors of other parts of the program go to the handler they installed.
    if (g_previous_handler && !XDisplay::isCaptureConnection(display))
        return g_previous_handler(display, event);

    char text[256] = { 0 };
    XGetErrorText(display, event->error_code, text, sizeof(text));
    LOG(ERROR) << "Unexpected X error: " << text << " (request " << int(event->request_code)
               << "." << int(event->minor_code) << ", resource 0x" << std::hex
               << event->resourceid << ")";
    return 0;
}

XErrorTrap::XErrorTrap(Display* display)
    : display_(display),
      outer_(t_current_trap),
      first_serial_(NextRequest(display))
{
    std::call_once(g_handler_once, []()
    {
        // Installing the default first tells it apart from a handler of another part of the
        // program, which keeps the errors that are not ours.
        const XErrorHandler current = XSetErrorHandler(nullptr);
        const XErrorHandler default_handler = XSetErrorHandler(&handleXError);
        if (current != default_handler)
            g_previous_handler = current;
    });

    t_current_trap = this;
}

XErrorTrap::~XErrorTrap()
{
    if (enabled_)
        lastErrorAndDisable();
}

int XErrorTrap::lastErrorAndDisable()
{
    if (enabled_)
    {
        // After a reply to the last request every earlier error has arrived: no round trip.
        if (LastKnownRequestProcessed(display_) + 1 < NextRequest(display_))
            XSync(display_, False);
        enabled_ = false;
        DCHECK(t_current_trap == this);
        t_current_trap = outer_;
    }
    return error_code_;
}

} // namespace base::x11
