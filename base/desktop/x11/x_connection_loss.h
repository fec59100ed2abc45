#ifndef BASE_DESKTOP_X11_X_CONNECTION_LOSS_H
#define BASE_DESKTOP_X11_X_CONNECTION_LOSS_H

namespace base::x11 {

// Makes a lost connection to the X server, on any of the process's connections that has no
// handler of its own, the end of the desktop session: the desktop's settings stores (which need
// no X) get back the values this process changed, and the process ends. Xlib's default handler
// would end it at once, with the changes in force. Process-wide; installed once.
void endSessionOnConnectionLoss();

} // namespace base::x11

#endif // BASE_DESKTOP_X11_X_CONNECTION_LOSS_H
