#ifndef CLIENT_UI_KEY_MAP_H
#define CLIENT_UI_KEY_MAP_H

#include <cstdint>

namespace client {

// The keys the desktop session sends: USB HID usages (page << 16 | id) in proto::KeyEvent, looked
// up from the local key's PC scan code (set 1, 0x100 for the E0 prefix), its Qt key or its X key
// code. Every lookup takes the first row that matches; 0 means "send nothing".
class KeyMap
{
public:
    static uint32_t usbFromScanCode(uint32_t scan_code);
    // Keypad keys share the Qt key of their navigation function and the right modifiers that of
    // the left ones; the main-block and left keys come first.
    static uint32_t usbFromQtKey(int qt_key);
    // X servers number their keys as the kernel's input-event codes plus 8.
    static uint32_t usbFromXKeycode(uint32_t x_keycode);
    static uint32_t xKeycodeFromUsb(uint32_t usb_keycode);

    static int rowCount();

private:
    KeyMap() = delete;
};

} // namespace client

#endif // CLIENT_UI_KEY_MAP_H
