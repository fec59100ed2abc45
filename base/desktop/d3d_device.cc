/*
 * Builds the capture device from the calling thread's X connection. enumDevices() fetches the
 * connection and hands it to initialize(), which turns it down unless DAMAGE and XFixes regions
 * are present. Shared pixmaps are optional: their absence is just noted in a flag for the users of
 * the device.
 */
#include "base/desktop/d3d_device.h"

#include "base/desktop/x11/x_display.h"
#include "base/logging.h"

#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

namespace base {

namespace {

// Per thread, and read once in initialize(): flipping it leaves devices that already exist as they
// are.
thread_local bool t_shared_pixmaps_disabled = false;

} // namespace

// static
void D3dDevice::disableSharedPixmapsForTesting(bool disable)
{
    t_shared_pixmaps_disabled = disable;
}

// static
std::vector<D3dDevice> D3dDevice::enumDevices()
{
    std::vector<D3dDevice> result;

    std::shared_ptr<x11::XDisplay> display = x11::XDisplay::forCurrentThread();
    if (!display)
    {
        LOG(WARNING) << "Cannot create IDXGIFactory1";
        return result;
    }

    D3dDevice device;
    if (!device.initialize(0, std::move(display)))
    {
        LOG(WARNING) << "Unable to initialize adapter #0";
        return result;
    }

    result.emplace_back(std::move(device));
    return result;
}

bool D3dDevice::initialize(int adapter_index, std::shared_ptr<x11::XDisplay> display)
{
    display_ = std::move(display);
    if (!display_)
    {
        LOG(WARNING) << "An empty IDXGIAdapter instance has been received";
        return false;
    }

    Display* dpy = display_->display();

    int error_base = 0;
    // The event base is kept because the server numbers extension events from an offset known at
    // run time.
    if (!display_->hasDamage() || !XDamageQueryExtension(dpy, &damage_event_base_, &error_base))
    {
        LOG(WARNING) << "D3D11CreateDevice returns an instance without DirectX 11 support: "
                        "the X server of adapter #" << adapter_index << " has no DAMAGE";
        return false;
    }

    int major = 0;
    int minor = 0;
    // Regions arrived with version 2 of XFixes, so having the extension is not enough.
    if (!XFixesQueryExtension(dpy, &xfixes_event_base_, &error_base) ||
        !XFixesQueryVersion(dpy, &major, &minor) || major < 2)
    {
        LOG(WARNING) << "ID3D11Device is not an implementation of IDXGIDevice: the X server of "
                        "adapter #" << adapter_index << " has no XFixes regions";
        return false;
    }

    int shm_major = 0;
    int shm_minor = 0;
    Bool pixmaps = False;
    // Each test guards the next: the pixmaps flag is filled in by XShmQueryVersion, and the pixmap
    // format means something only where shared pixmaps are supported.
    shared_pixmaps_ = !t_shared_pixmaps_disabled && display_->hasShmFd() &&
                      XShmQueryVersion(dpy, &shm_major, &shm_minor, &pixmaps) && pixmaps &&
                      XShmPixmapFormat(dpy) == ZPixmap;

    LOG(INFO) << "Adapter #" << adapter_index << ": '" << display_->name()
              << "' (shared pixmaps: " << shared_pixmaps_ << ")";
    return true;
}

} // namespace base
