#ifndef BASE_DESKTOP_SCREEN_CAPTURE_UTILS_H
#define BASE_DESKTOP_SCREEN_CAPTURE_UTILS_H

#include "base/desktop/screen_capturer.h"

#include <string>

namespace base {

// The screens of the X display of the calling thread: RandR monitors, identified by the number
// the connection gave the monitor's name (XMonitor::id), so a screen keeps its id however the
// server orders its list; the monitor's name is the key that tells whether an id still names the
// screen that was selected. The lists, checks and the rectangle ask the server; the count and
// the density read what the connection knows from the last answer and never wait for the server.
class ScreenCaptureUtils
{
public:
    // Appends the screens to |list|; false when the server cannot be asked.
    static bool screenList(ScreenCapturer::ScreenList* list);
    static int screenCount();
    // True for the whole desktop (empty key) or an existing screen (its name as key).
    static bool isScreenValid(ScreenCapturer::ScreenId screen_id, std::string* device_key);
    // The screen's rectangle in desktop coordinates; empty when it is gone or now has another key.
    static Rect screenRect(ScreenCapturer::ScreenId screen_id, const std::string& device_key);
    // Dots per inch of the screen that overlaps |rect| most; (96, 96) when unknown.
    static Point dpiByRect(const Rect& rect);
};

} // namespace base

#endif // BASE_DESKTOP_SCREEN_CAPTURE_UTILS_H
