#ifndef BASE_DESKTOP_X11_X_SESSION_H
#define BASE_DESKTOP_X11_X_SESSION_H

namespace base::x11 {

class XDisplay;

// Restarts the server's idle timer, as user input would. False on failure.
bool resetIdleTimer(XDisplay* display);

// Whether the server's screen saver is showing now.
bool isScreenSaverActive(XDisplay* display);

// Presses and releases the key of |keysym| through XTest. False when it cannot be sent.
bool pressAndReleaseKey(XDisplay* display, unsigned long keysym);

} // namespace base::x11

#endif // BASE_DESKTOP_X11_X_SESSION_H
