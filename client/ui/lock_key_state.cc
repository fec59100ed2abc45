#include "client/ui/lock_key_state.h"

#include "proto/desktop_session.pb.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace client {

namespace {

// A connection of our own: the toolkit's may be of another platform (or none at all).
Display* display()
{
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

} // namespace

// static
uint32_t LockKeyState::flags()
{
    Display* dpy = display();
    if (!dpy)
        return 0;

    XkbStateRec state;
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) != Success)
        return 0;

    uint32_t flags = 0;
    if (state.locked_mods & LockMask)
        flags |= proto::KeyEvent::CAPSLOCK;

    const unsigned int num_lock_mask = XkbKeysymToModifiers(dpy, XK_Num_Lock);
    if (num_lock_mask && (state.locked_mods & num_lock_mask))
        flags |= proto::KeyEvent::NUMLOCK;

    return flags;
}

} // namespace client
