#ifndef BASE_DESKTOP_D3D_DEVICE_H
#define BASE_DESKTOP_D3D_DEVICE_H

#include <memory>
#include <vector>

namespace base {

namespace x11 {
class XDisplay;
} // namespace x11

// The device the duplication runs on: the X connection of the capture thread, with the damage
// and cursor-notice extensions the duplicators need. Copies share the connection.
class D3dDevice
{
public:
    D3dDevice() = default;

    // One device per adapter; here the one X display of this thread. Empty when it cannot serve
    // duplication (no connection, no DAMAGE or no XFixes regions).
    static std::vector<D3dDevice> enumDevices();

    bool initialize(int adapter_index, std::shared_ptr<x11::XDisplay> display);

    const std::shared_ptr<x11::XDisplay>& display() const { return display_; }
    int damageEventBase() const { return damage_event_base_; }
    int xfixesEventBase() const { return xfixes_event_base_; }
    // Whether the server keeps pixmaps in memory it shares with us (MIT-SHM pixmaps).
    bool sharedPixmaps() const { return shared_pixmaps_; }

    // Test and benchmark seam: devices made on this thread read with XGetImage.
    static void disableSharedPixmapsForTesting(bool disable);

private:
    std::shared_ptr<x11::XDisplay> display_;
    int damage_event_base_ = 0;
    int xfixes_event_base_ = 0;
    bool shared_pixmaps_ = false;
};

} // namespace base

#endif // BASE_DESKTOP_D3D_DEVICE_H
