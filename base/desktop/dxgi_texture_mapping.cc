/*
 * Sets up a memory block that this process and the X server both map, puts a pixmap on it, and has
 * the server copy changed rectangles of the root window into that pixmap. create() works in a
 * fixed order, since each step needs the one before: sized memory, attached segment, pixmap,
 * graphics context. Later calls of copyFromTexture() reuse these, and the pixels are read through
 * rect_.
 */
#include "base/desktop/dxgi_texture_mapping.h"

#include "base/desktop/region.h"
#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_error_trap.h"
#include "base/logging.h"

#include <X11/Xlib-xcb.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <cstdlib>

namespace base {

DxgiTextureMapping::DxgiTextureMapping(const D3dDevice& device)
    : device_(device)
{
    // Nothing.
}

DxgiTextureMapping::~DxgiTextureMapping()
{
    Display* dpy = device_.display()->display();
    if (gc_)
        XFreeGC(dpy, gc_);
    if (pixmap_)
        XFreePixmap(dpy, pixmap_);
    if (segment_)
        xcb_shm_detach(XGetXCBConnection(dpy), static_cast<xcb_shm_seg_t>(segment_));
    // Xlib and XCB only queue the requests above; the flush sends them without waiting for an
    // answer. The munmap() below ends this process's mapping only, as the server holds its own.
    XFlush(dpy);
    if (memory_)
        munmap(memory_, memory_size_);
}

// static
std::unique_ptr<DxgiTextureMapping> DxgiTextureMapping::create(const D3dDevice& device,
                                                               const Size& size)
{
    if (!device.sharedPixmaps() || size.isEmpty())
        return nullptr;

    std::unique_ptr<DxgiTextureMapping> texture(new DxgiTextureMapping(device));
    texture->memory_size_ = static_cast<size_t>(size.width()) * size.height() * 4;

    const int fd = memfd_create("orvel-duplication", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // A new memfd has length zero, and touching mapped pages past its end raises SIGBUS, so it
    // gets its full length before use. An output of 1920 x 1080 takes 1920 * 1080 * 4 = 8294400
    // bytes.
    if (ftruncate(fd, static_cast<off_t>(texture->memory_size_)) != 0)
    {
        close(fd);
        return nullptr;
    }
    void* memory =
        mmap(nullptr, texture->memory_size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED)
    {
        close(fd);
        return nullptr;
    }
    texture->memory_ = static_cast<uint8_t*>(memory);

    Display* dpy = device.display()->display();
    xcb_connection_t* connection = XGetXCBConnection(dpy);
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    // The request takes (and closes) the descriptor.
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, segment, fd, 0));
    if (error)
    {
        LOG(WARNING) << "Failed to create a new ID3D11Texture2D as stage, error: shared memory "
                        "refused, code " << static_cast<int>(error->error_code);
        free(error);
        return nullptr;
    }
    // Stored only once the server has accepted the segment, so after a refusal the destructor
    // unmaps the memory but sends no detach.
    texture->segment_ = segment;

    const Window root = device.display()->rootWindow();
    // XCopyArea demands the same depth for source and target, so the pixmap takes the depth of the
    // root window.
    const int depth = DefaultDepth(dpy, DefaultScreen(dpy));

    x11::XErrorTrap trap(dpy);
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_shm_create_pixmap(connection, pixmap, static_cast<xcb_drawable_t>(root),
                          static_cast<uint16_t>(size.width()),
                          static_cast<uint16_t>(size.height()), static_cast<uint8_t>(depth),
                          segment, 0);
    texture->pixmap_ = pixmap;

    // Child windows are part of the picture.
    XGCValues values;
    values.subwindow_mode = IncludeInferiors;
    // Otherwise the server would answer each copy with a GraphicsExpose or NoExpose event.
    values.graphics_exposures = False;
    texture->gc_ = XCreateGC(dpy, pixmap, GCSubwindowMode | GCGraphicsExposures, &values);
    if (const int code = trap.lastErrorAndDisable())
    {
        LOG(WARNING) << "Failed to convert ID3D11Texture2D to IDXGISurface, error: shared pixmap "
                        "refused, code " << code;
        return nullptr;
    }

    texture->rect_.pitch = size.width() * 4;
    texture->rect_.bits = texture->memory_;
    return texture;
}

bool DxgiTextureMapping::copyFromTexture(const Rect& output_rect, const Region& region)
{
    // The pixmap keeps the size it was created with. The pitch settles the width, and the byte
    // count then settles the height: an output turned from 1920 x 1080 to 1080 x 1920 has the same
    // byte count but fails on the pitch, 4320 against 7680.
    if (output_rect.size().width() * 4 != rect_.pitch ||
        static_cast<size_t>(output_rect.width()) * output_rect.height() * 4 != memory_size_)
    {
        LOG(ERROR) << "Failed to map the IDXGIOutputDuplication to a bitmap: the output is "
                   << output_rect.size() << " now";
        return false;
    }

    Display* dpy = device_.display()->display();
    const Window root = device_.display()->rootWindow();

    x11::XErrorTrap trap(dpy);
    for (Region::Iterator it(region); !it.isAtEnd(); it.advance())
    {
        const Rect r = it.rect();
        // The source is in root coordinates, the target in output coordinates: with the output at
        // (1920, 0), a rectangle at (10, 20) is copied from (1930, 20) to (10, 20).
        XCopyArea(dpy, root, pixmap_, gc_, r.left() + output_rect.left(),
                  r.top() + output_rect.top(), static_cast<unsigned int>(r.width()),
                  static_cast<unsigned int>(r.height()), r.left(), r.top());
    }
    // The round trip of the trap also means the server has written every pixel.
    if (const int code = trap.lastErrorAndDisable())
    {
        LOG(ERROR) << "Failed to map the IDXGIOutputDuplication to a bitmap, error: X error, code "
                   << code;
        return false;
    }
    return true;
}

} // namespace base
