#include "base/desktop/usb_keycode_map.h"

#include <gtest/gtest.h>

namespace base {

TEST(UsbKeycodeMapTest, Table)
{
    EXPECT_EQ(usbKeycodeTableSize(), 209);

    struct Case { uint32_t usb; uint16_t scancode; uint16_t evdev; };
    const Case cases[] = {
        { 0x070004, 0x1E, 30 },        // A.
        { 0x070032, 0x2B, 43 },        // Non-US number sign sits on backslash.
        { 0x0700E4, 0x11D, 97 },       // Right Control, an extended key.
        { 0x070053, 0x145, 69 },       // Num Lock.
        { 0x070048, 0x45, 119 },       // Pause.
        { 0x010082, 0x15F, 142 },      // System sleep.
        { 0x0C00CD, 0x122, 164 },      // Play/pause.
        { 0x070074, 0, 0 },            // Listed without a scancode.
        { 0x000000, 0, 0 },
        { 0x07FFFF, 0, 0 },            // Not listed.
    };

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.usb);
        EXPECT_EQ(usbKeycodeToScancode(test.usb), test.scancode);
        EXPECT_EQ(usbKeycodeToEvdev(test.usb), test.evdev);
    }
}

TEST(UsbKeycodeMapTest, ReverseLookupsTakeTheFirstRow)
{
    EXPECT_EQ(usbKeycodeFromScancode(0x1E), 0x070004u);  // A.
    EXPECT_EQ(usbKeycodeFromScancode(0x11C), 0x070058u); // Keypad Enter (E0 prefix).
    EXPECT_EQ(usbKeycodeFromScancode(0x2B), 0x070031u);  // Backslash, not the number sign.
    EXPECT_EQ(usbKeycodeFromScancode(0), 0u);

    EXPECT_EQ(usbKeycodeFromEvdev(30), 0x070004u);
    EXPECT_EQ(usbKeycodeFromEvdev(97), 0x0700E4u);
    EXPECT_EQ(usbKeycodeFromEvdev(0), 0u);
    EXPECT_EQ(usbKeycodeFromEvdev(0xFFFF), 0u);

    EXPECT_EQ(usbKeycodeFromQtKey(0x41), 0x070004u);      // A.
    EXPECT_EQ(usbKeycodeFromQtKey(0x1FFFFFF), 0u);        // The unknown key.

    // Every usage found from its input-event code maps back to that code.
    int keys = 0;
    for (uint32_t evdev = 1; evdev < 248; ++evdev)
    {
        const uint32_t usb = usbKeycodeFromEvdev(evdev);
        if (!usb)
            continue;
        ++keys;
        EXPECT_EQ(usbKeycodeToEvdev(usb), evdev) << std::hex << usb;
    }
    EXPECT_GT(keys, 150);
}

} // namespace base
