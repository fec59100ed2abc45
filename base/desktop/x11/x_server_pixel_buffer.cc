/*
 * Reads the root window's pixels into a caller's 32-bit buffer, through MIT-SHM where the server's
 * pixel layout and extensions allow it and through XGetImage otherwise. attach() shares the
 * caller's memory with the server as a segment. read() then fills it with one XShmGetImage, while
 * readRegion() and copyClipped() copy rectangles into a pixmap laid over the same memory. Those
 * copies are only queued: the pixels are in place once the server has handled the requests, as
 * after a later round trip. A refused attach turns sharing off for the whole buffer object, a
 * refused pixmap just for its segment.
 */
#include "base/desktop/x11/x_server_pixel_buffer.h"

#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_error_trap.h"
#include "base/logging.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <bit>
#include <cstring>

#include <X11/Xlib-xcb.h>
#include <fcntl.h>
#include <xcb/shm.h>

#include <cstdlib>

namespace base::x11 {

namespace {

// Depth counts the meaningful bits, bits per pixel the storage: depth 24 is commonly stored in 32.
// The result is 0 when the server lists no such depth, which fails the constructor's test for 32.
int bitsPerPixelForDepth(Display* display, int depth)
{
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int result = 0;
    for (int i = 0; i < count; ++i)
    {
        if (formats[i].depth == depth)
            result = formats[i].bits_per_pixel;
    }
    if (formats)
        XFree(formats);
    return result;
}

// Scales a component of |mask| in |pixel| to 8 bits.
uint32_t component(unsigned long pixel, unsigned long mask)
{
    // A zero mask would make the shift as wide as the type and the divisor zero.
    if (!mask)
        return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long max = mask >> shift;
    // With mask 0xF800 the shift is 11 and max 31, so a component of 31 becomes 255 and one of 16
    // becomes 131.
    return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / max);
}

} // namespace

XShmSegment::XShmSegment(std::shared_ptr<XDisplay> display)
    : display_(std::move(display))
{
    memset(&info_, 0, sizeof(info_));
}

XShmSegment::~XShmSegment()
{
    if (clip_gc_)
        XFreeGC(display_->display(), clip_gc_);
    if (gc_)
        XFreeGC(display_->display(), gc_);
    if (pixmap_)
        XFreePixmap(display_->display(), pixmap_);

    if (info_.shmseg)
    {
        XShmDetach(display_->display(), &info_);
        // Without the flush the detach could wait in Xlib's output buffer, and the server would
        // keep the memory mapped meanwhile.
        XFlush(display_->display());
    }

    if (image_)
    {
        // The pixels belong to the frame, not to the image.
        image_->data = nullptr;
        XDestroyImage(image_);
    }
}

Display* XShmSegment::display() const
{
    return display_->display();
}

// Creates the pixmap over the segment's memory on first use, with the two GCs that draw into it. A
// refusal is remembered, so later calls return false without asking the server again.
bool XShmSegment::preparePixmap()
{
    if (pixmap_)
        return true;
    if (pixmap_failed_ || !image_ || !info_.shmseg)
        return false;

    Display* dpy = display_->display();
    Bool shared_pixmaps = False;
    int major = 0;
    int minor = 0;
    // Shared pixmaps are an optional part of MIT-SHM, and their format has to be the ZPixmap
    // layout that the image uses.
    if (!XShmQueryVersion(dpy, &major, &minor, &shared_pixmaps) || !shared_pixmaps ||
        XShmPixmapFormat(dpy) != ZPixmap)
    {
        pixmap_failed_ = true;
        return false;
    }

    XErrorTrap trap(dpy);
    xcb_connection_t* connection = XGetXCBConnection(dpy);
    // The client picks the id itself, so the GCs below can name the pixmap before the server has
    // answered, and one wait covers all three requests.
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_shm_create_pixmap(connection, pixmap, static_cast<xcb_drawable_t>(display_->rootWindow()),
                          static_cast<uint16_t>(image_->width),
                          static_cast<uint16_t>(image_->height),
                          static_cast<uint8_t>(image_->depth),
                          static_cast<xcb_shm_seg_t>(info_.shmseg), 0);

    // Windows of other programs are part of the picture.
    XGCValues values;
    values.subwindow_mode = IncludeInferiors;
    // Otherwise each XCopyArea would bring back exposure events that nobody here wants.
    values.graphics_exposures = False;
    GC gc = XCreateGC(dpy, pixmap, GCSubwindowMode | GCGraphicsExposures, &values);
    GC clip_gc = XCreateGC(dpy, pixmap, GCSubwindowMode | GCGraphicsExposures, &values);
    if (const int code = trap.lastErrorAndDisable())
    {
        LOG(WARNING) << "Shared pixmap refused (X error " << code
                     << "); rectangles are read with XGetImage";
        if (gc)
            XFreeGC(dpy, gc);
        if (clip_gc)
            XFreeGC(dpy, clip_gc);
        // The server may not have created the pixmap at all; freeing it then raises an error of
        // its own, which this trap absorbs.
        XErrorTrap free_trap(dpy);
        XFreePixmap(dpy, pixmap);
        free_trap.lastErrorAndDisable();
        pixmap_failed_ = true;
        return false;
    }

    // Stored after the check, so a nonzero pixmap_ means that both GCs are ready as well.
    pixmap_ = pixmap;
    gc_ = gc;
    clip_gc_ = clip_gc;
    return true;
}

XServerPixelBuffer::XServerPixelBuffer(std::shared_ptr<XDisplay> display)
    : display_(std::move(display))
{
    Display* dpy = display_->display();
    const int screen = DefaultScreen(dpy);
    visual_ = DefaultVisual(dpy, screen);
    depth_ = DefaultDepth(dpy, screen);

    // With this layout the bytes of a pixel lie in memory as blue, green, red and a spare one, so
    // they can be used unchanged. Shared memory is written by the server directly, with no step
    // for conversion, and is therefore limited to this case.
    argb_layout_ = visual_->c_class == TrueColor && ImageByteOrder(dpy) == LSBFirst &&
                   bitsPerPixelForDepth(dpy, depth_) == 32 && visual_->red_mask == 0xFF0000 &&
                   visual_->green_mask == 0xFF00 && visual_->blue_mask == 0xFF;

    shm_enabled_ = argb_layout_ && display_->hasShmFd();
    if (!shm_enabled_)
        LOG(INFO) << "X server pixels are read with XGetImage";
}

XServerPixelBuffer::~XServerPixelBuffer() = default;

// Shares the block behind |fd| with the server and returns the segment that read() and
// readRegion() take. |data| must stay valid while the segment is used, since the image points to
// it. Unsuitable arguments give null and leave sharing on; a failure to create the image or to
// attach turns it off, and later calls return null at once.
std::unique_ptr<XShmSegment> XServerPixelBuffer::attach(int fd, uint8_t* data, size_t block_size,
                                                        const Size& size)
{
    if (!shm_enabled_ || fd < 0 || size.isEmpty())
        return nullptr;

    // Widened before multiplying, so large sizes do not overflow an int: 1920 x 1080 needs 8294400
    // bytes.
    const size_t needed = static_cast<size_t>(size.width()) * size.height() * 4;
    if (needed > block_size)
        return nullptr;

    Display* dpy = display_->display();

    // The image keeps a pointer to the segment description, so it lives in the segment object.
    std::unique_ptr<XShmSegment> segment(new XShmSegment(display_));
    XShmSegmentInfo* info = &segment->info_;
    info->shmid = -1;
    info->shmaddr = reinterpret_cast<char*>(data);
    info->readOnly = False;

    XImage* image = XShmCreateImage(dpy, visual_, static_cast<unsigned int>(depth_), ZPixmap,
                                    reinterpret_cast<char*>(data), info,
                                    static_cast<unsigned int>(size.width()),
                                    static_cast<unsigned int>(size.height()));
    // Rows have to be packed, 4 bytes a pixel with no padding, or the size computed above would
    // not match what the server writes.
    if (!image || image->bytes_per_line != size.width() * 4)
    {
        LOG(WARNING) << "XShmCreateImage failed";
        if (image)
        {
            image->data = nullptr;
            XDestroyImage(image);
        }
        shm_enabled_ = false;
        return nullptr;
    }
    segment->image_ = image;

    // The request sends (and closes) a copy of the descriptor; ours stays with the caller.
    int error = 0;
    const int server_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (server_fd >= 0)
    {
        xcb_connection_t* connection = XGetXCBConnection(dpy);
        const xcb_shm_seg_t id = xcb_generate_id(connection);
        // Waiting for the check brings a refusal back as a value here instead of sending it to
        // Xlib's error handler. The id is stored after success only, and a zero shmseg tells the
        // destructor that there is nothing to detach.
        xcb_generic_error_t* reply_error = xcb_request_check(
            connection, xcb_shm_attach_fd_checked(connection, id, server_fd, 0));
        if (reply_error)
        {
            error = reply_error->error_code;
            free(reply_error);
        }
        else
        {
            info->shmseg = id;
        }
        display_->takeEventsReadByXcb();
    }

    // Also reached with error 0, when the descriptor could not be duplicated and no request was
    // sent.
    if (!info->shmseg)
    {
        LOG(WARNING) << "xcb_shm_attach_fd failed (X error " << error
                     << "); pixels are read with XGetImage from now on";
        shm_enabled_ = false;
        return nullptr;
    }

    return segment;
}

// With a segment, |rect| must have exactly the size of its image and |data| must be the image's
// own memory; |stride| then plays no part. Without one, the pixels are fetched with XGetImage and
// written to |data|. Either way the pixels are in place on return, and an empty rectangle succeeds
// without a request.
bool XServerPixelBuffer::read(const Rect& rect, uint8_t* data, int stride, XShmSegment* segment)
{
    if (rect.isEmpty())
        return true;

    Display* dpy = display_->display();

    if (segment)
    {
        XImage* image = segment->image();
        DCHECK(image->width == rect.width() && image->height == rect.height());
        DCHECK(reinterpret_cast<uint8_t*>(image->data) == data);

        XErrorTrap trap(dpy);
        const Bool result = XShmGetImage(dpy, display_->rootWindow(), image, rect.left(),
                                         rect.top(), AllPlanes);
        // The request waits for its reply, so any error has arrived by now.
        const int error = trap.lastErrorAndDisable();
        return result && !error;
    }

    return readWithGetImage(rect, data, stride);
}

// |offset| is added to root coordinates to get the place in the picture. On the shared path true
// means that the copies are queued, not done: no trap is set here, and the caller must let the
// server finish before using the pixels.
bool XServerPixelBuffer::readRegion(const Region& region, const Point& offset, uint8_t* data,
                                    int stride, XShmSegment* segment)
{
    if (region.isEmpty())
        return true;

    if (segment && segment->preparePixmap())
    {
        DCHECK(reinterpret_cast<uint8_t*>(segment->image()->data) == data);
        DCHECK(segment->image()->bytes_per_line == stride);

        Display* dpy = display_->display();
        for (Region::Iterator it(region); !it.isAtEnd(); it.advance())
        {
            const Rect& r = it.rect();
            XCopyArea(dpy, display_->rootWindow(), segment->pixmap_, segment->gc_, r.left(),
                      r.top(), static_cast<unsigned int>(r.width()),
                      static_cast<unsigned int>(r.height()), r.left() + offset.x(),
                      r.top() + offset.y());
        }
        return true;
    }

    // Each rectangle costs a round trip here. The first failure ends the loop, with the earlier
    // rectangles already written.
    for (Region::Iterator it(region); !it.isAtEnd(); it.advance())
    {
        const Rect& r = it.rect();
        // With offset (-100, -50) and stride 4000, a rectangle at (110, 52) starts at 2 * 4000 +
        // 10 * 4 = byte 8040.
        uint8_t* target = data + static_cast<ptrdiff_t>(r.top() + offset.y()) * stride +
                          static_cast<ptrdiff_t>(r.left() + offset.x()) * 4;
        if (!readWithGetImage(r, target, stride))
            return false;
    }
    return true;
}

// Has to return true before copyClipped() is called with the segment, since that uses the pixmap
// and the clip GC without checking them.
bool XServerPixelBuffer::canCopyClipped(XShmSegment* segment)
{
    return segment && display_->hasXFixes() && segment->preparePixmap();
}

// Copies |area| with a single request and lets the server leave out what lies outside |clip|,
// however many rectangles that has. The clip stays set in a GC of its own, so the copies of
// readRegion() remain unclipped. Like those, the copy is only queued.
void XServerPixelBuffer::copyClipped(unsigned long clip, const Rect& area, const Point& offset,
                                     XShmSegment* segment)
{
    Display* dpy = display_->display();
    // The clip's origin is in the picture: the region's root coordinates moved like the pixels.
    XFixesSetGCClipRegion(dpy, segment->clip_gc_, offset.x(), offset.y(), clip);
    XCopyArea(dpy, display_->rootWindow(), segment->pixmap_, segment->clip_gc_, area.left(),
              area.top(), static_cast<unsigned int>(area.width()),
              static_cast<unsigned int>(area.height()), area.left() + offset.x(),
              area.top() + offset.y());
}

bool XServerPixelBuffer::readWithGetImage(const Rect& rect, uint8_t* data, int stride)
{
    Display* dpy = display_->display();

    XErrorTrap trap(dpy);
    XImage* image = XGetImage(dpy, display_->rootWindow(), rect.left(), rect.top(),
                              static_cast<unsigned int>(rect.width()),
                              static_cast<unsigned int>(rect.height()), AllPlanes, ZPixmap);
    const int error = trap.lastErrorAndDisable();
    if (!image || error)
    {
        if (image)
            XDestroyImage(image);
        return false;
    }

    // The conversion goes by the image's size, so a larger image would write outside the rectangle
    // in |data|.
    if (image->width != rect.width() || image->height != rect.height())
    {
        XDestroyImage(image);
        return false;
    }

    convertImageToArgb(image, data, stride);
    XDestroyImage(image);
    return true;
}

// Writes the image as 0x00RRGGBB values, |stride| bytes from row to row. |data| must hold
// image->height such rows.
void convertImageToArgb(XImage* image, uint8_t* data, int stride)
{
    const size_t row_bytes = static_cast<size_t>(image->width) * 4;

    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
        image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF)
    {
        for (int y = 0; y < image->height; ++y)
        {
            // Row by row, because the target's stride may differ from the image's. The spare top
            // byte is copied as the server gave it.
            memcpy(data + static_cast<ptrdiff_t>(y) * stride,
                   image->data + static_cast<ptrdiff_t>(y) * image->bytes_per_line, row_bytes);
        }
        return;
    }

    for (int y = 0; y < image->height; ++y)
    {
        uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < image->width; ++x)
        {
            const unsigned long pixel = XGetPixel(image, x, y);
            // A 16-bit pixel 0xF800 with red mask 0xF800 becomes 0x00FF0000; the top byte is zero
            // on this path.
            row[x] = (component(pixel, image->red_mask) << 16) |
                     (component(pixel, image->green_mask) << 8) |
                     component(pixel, image->blue_mask);
        }
    }
}

} // namespace base::x11
