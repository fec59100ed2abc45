#ifndef CLIENT_UI_LOCK_KEY_STATE_H
#define CLIENT_UI_LOCK_KEY_STATE_H

#include <cstdint>

namespace client {

// The local Caps Lock and Num Lock states as proto::KeyEvent flags (CAPSLOCK, NUMLOCK), read from
// the X server of the user's display; 0 when there is none. User-interface thread only.
class LockKeyState
{
public:
    static uint32_t flags();

private:
    LockKeyState() = delete;
};

} // namespace client

#endif // CLIENT_UI_LOCK_KEY_STATE_H
