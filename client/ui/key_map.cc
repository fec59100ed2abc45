/*
 * Converts Qt keys and X key codes to USB usages and back through the shared key table, shifting X
 * codes by the evdev offset.
 */
#include "client/ui/key_map.h"

#include "base/desktop/usb_keycode_map.h"

namespace client {

namespace {

constexpr uint32_t kXKeycodeOffset = 8;

} // namespace

// static
uint32_t KeyMap::usbFromQtKey(int qt_key)
{
    return base::usbKeycodeFromQtKey(static_cast<uint32_t>(qt_key));
}

// static
uint32_t KeyMap::usbFromXKeycode(uint32_t x_keycode)
{
    // Without this test, codes below 8 would wrap around in the unsigned subtraction.
    if (x_keycode <= kXKeycodeOffset)
        return 0;
    return base::usbKeycodeFromEvdev(x_keycode - kXKeycodeOffset);
}

// static
uint32_t KeyMap::xKeycodeFromUsb(uint32_t usb_keycode)
{
    const uint32_t evdev = base::usbKeycodeToEvdev(usb_keycode);
    return evdev ? evdev + kXKeycodeOffset : 0;
}

} // namespace client
