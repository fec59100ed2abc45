#include "client/ui/key_map.h"

#include <Qt>

#include <gtest/gtest.h>

namespace client {

TEST(KeyMapTest, Lookups)
{
    EXPECT_EQ(KeyMap::usbFromQtKey(Qt::Key_A), 0x070004u);
    EXPECT_EQ(KeyMap::usbFromQtKey(Qt::Key_Delete), 0x07004Cu); // not keypad period
    EXPECT_EQ(KeyMap::usbFromQtKey(Qt::Key_End), 0x07004Du); // not keypad 1
    EXPECT_EQ(KeyMap::usbFromQtKey(Qt::Key_Control), 0x0700E0u); // the left one
    EXPECT_EQ(KeyMap::usbFromQtKey(Qt::Key_Tab), 0x07002Bu);
    EXPECT_EQ(KeyMap::usbFromQtKey(Qt::Key_unknown), 0u);
    EXPECT_EQ(KeyMap::usbFromQtKey(0x12345), 0u);

    // X key codes are the kernel's plus 8: 38 is A, 105 right Control, 133 left Super.
    EXPECT_EQ(KeyMap::usbFromXKeycode(38), 0x070004u);
    EXPECT_EQ(KeyMap::usbFromXKeycode(105), 0x0700E4u);
    EXPECT_EQ(KeyMap::usbFromXKeycode(133), 0x0700E3u);
    EXPECT_EQ(KeyMap::usbFromXKeycode(8), 0u);
    EXPECT_EQ(KeyMap::usbFromXKeycode(0), 0u);
}

TEST(KeyMapTest, XKeycodesRoundTrip)
{
    // Both directions agree for every usage that has a key.
    int keys = 0;
    for (uint32_t x_keycode = 9; x_keycode < 256; ++x_keycode)
    {
        const uint32_t usb = KeyMap::usbFromXKeycode(x_keycode);
        if (!usb)
            continue;
        ++keys;
        EXPECT_EQ(KeyMap::xKeycodeFromUsb(usb), x_keycode) << std::hex << usb;
    }
    EXPECT_GT(keys, 150);
    EXPECT_EQ(KeyMap::xKeycodeFromUsb(0), 0u);
    EXPECT_EQ(KeyMap::xKeycodeFromUsb(0x123456), 0u);
}

} // namespace client
