#ifndef HOST_USB_KEYCODE_MAP_H
#define HOST_USB_KEYCODE_MAP_H

#include <cstdint>

namespace host {

// USB HID usage (page << 16 | id) to the PC scancode of keyboard set 1; codes of 0x100 and more
// carry the 0xE0 prefix in the low byte. 0 for a usage that cannot be injected. The non-US
// number-sign key is looked up as the backslash key.
uint16_t usbKeycodeToScancode(uint32_t usb_keycode);

// The same usage to the Linux input-event key code; 0 when there is none. The X server of a
// session numbers its keys as these codes plus 8.
uint16_t usbKeycodeToEvdev(uint32_t usb_keycode);

} // namespace host

#endif // HOST_USB_KEYCODE_MAP_H
