#ifndef BASE_DESKTOP_USB_KEYCODE_MAP_H
#define BASE_DESKTOP_USB_KEYCODE_MAP_H

#include <cstdint>

namespace base {

// Keys travel as USB HID usages (page << 16 | id). One table maps them to the PC scancode of
// keyboard set 1 (codes of 0x100 and more carry the 0xE0 prefix in the low byte), the Linux
// input-event key code and the Qt key; 0 means "none" in every column.

// The usage to its scancode; 0 for a usage that cannot be injected. The non-US number-sign key
// is looked up as the backslash key.
uint16_t usbKeycodeToScancode(uint32_t usb_keycode);

// The usage to its input-event code, with the same number-sign rule; 0 when there is none. X
// servers number their keys as these codes plus 8.
uint16_t usbKeycodeToEvdev(uint32_t usb_keycode);

// The reverse lookups take the first row that matches: keypad keys share the Qt key of their
// navigation function and the right modifiers that of the left ones, and the main-block and left
// keys come first. 0 when no row matches.
uint32_t usbKeycodeFromScancode(uint32_t scancode);
uint32_t usbKeycodeFromEvdev(uint32_t evdev);
uint32_t usbKeycodeFromQtKey(uint32_t qt_key);

int usbKeycodeTableSize();

} // namespace base

#endif // BASE_DESKTOP_USB_KEYCODE_MAP_H
