#ifndef CLIENT_UI_KEY_MAP_H
#define CLIENT_UI_KEY_MAP_H

#include <cstdint>

namespace client {

// The keys the desktop session sends: USB HID usages (page << 16 | id) in proto::KeyEvent, looked
// up from the local key's Qt key or its X key code in the shared key table. 0 means "send nothing".
class KeyMap
{
public:
    // Keypad keys share the Qt key of their navigation function and the right modifiers that of
    // the left ones; the main-block and left keys win.
    static uint32_t usbFromQtKey(int qt_key);
    // X servers number their keys as the kernel's input-event codes plus 8.
    static uint32_t usbFromXKeycode(uint32_t x_keycode);
    static uint32_t xKeycodeFromUsb(uint32_t usb_keycode);

private:
    KeyMap() = delete;
};

} // namespace client

#endif // CLIENT_UI_KEY_MAP_H
