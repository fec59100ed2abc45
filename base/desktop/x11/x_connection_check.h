#ifndef BASE_DESKTOP_X11_X_CONNECTION_CHECK_H
#define BASE_DESKTOP_X11_X_CONNECTION_CHECK_H

namespace base::x11 {

// Makes every later X connection of the process to a display of this computer (Xlib's, and so
// Qt's, and xcb's own) go only to a socket of the display's X server that was checked before
// anything is sent on it: its listener runs as this process's user or as root (for root, also as
// the owner of its authority file), and is bound to the display's own name. The X library would
// otherwise send the user's authority cookie to whoever holds the display's abstract socket name,
// which any local account may take where the X server does not listen on it. Nor does a
// connection wait long on a listener that never takes it
// (SessionSourceXDisplay::connectToDisplay). Displays of other computers are left to the X
// library. Process-wide; stays on once made.
void checkXConnections();

} // namespace base::x11

#endif // BASE_DESKTOP_X11_X_CONNECTION_CHECK_H
