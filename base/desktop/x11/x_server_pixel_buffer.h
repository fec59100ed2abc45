#ifndef BASE_DESKTOP_X11_X_SERVER_PIXEL_BUFFER_H
#define BASE_DESKTOP_X11_X_SERVER_PIXEL_BUFFER_H

#include "base/desktop/geometry.h"
#include "base/desktop/region.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace base::x11 {

class XDisplay;

// A block of memory that the X server writes a picture into (MIT-SHM with descriptor passing).
// Detached from the server when destroyed; the memory itself belongs to the caller.
class XShmSegment
{
public:
    ~XShmSegment();

    XShmSegment(const XShmSegment&) = delete;
    XShmSegment& operator=(const XShmSegment&) = delete;

    XImage* image() const { return image_; }
    Display* display() const;

private:
    friend class XServerPixelBuffer;
    explicit XShmSegment(std::shared_ptr<XDisplay> display);

    // A pixmap on the segment's memory with the picture's rows, made on first use: the server
    // copies rectangles of the screen straight to their places in the picture.
    bool preparePixmap();

    std::shared_ptr<XDisplay> display_;
    XImage* image_ = nullptr;
    XShmSegmentInfo info_;
    Pixmap pixmap_ = 0;
    GC gc_ = nullptr;
    // For copies clipped to a server region; the clip changes with every such copy.
    GC clip_gc_ = nullptr;
    bool pixmap_failed_ = false;
};

// Reads rectangles of the root window as ARGB pixels: through MIT-SHM straight into the caller's
// memory when the server offers it and its pixels are ARGB already, otherwise with XGetImage and
// a copy (converting other pixel layouts).
class XServerPixelBuffer
{
public:
    explicit XServerPixelBuffer(std::shared_ptr<XDisplay> display);
    ~XServerPixelBuffer();

    XServerPixelBuffer(const XServerPixelBuffer&) = delete;
    XServerPixelBuffer& operator=(const XServerPixelBuffer&) = delete;

    const std::shared_ptr<XDisplay>& display() const { return display_; }

    bool isShmEnabled() const { return shm_enabled_; }
    // Test and benchmark seam: read with XGetImage even where MIT-SHM works.
    void disableShm() { shm_enabled_ = false; }

    // Lets the server write a |size| picture into |data|, the mapping of |fd| (|block_size| bytes,
    // rows of width x 4 bytes). Null when shared memory cannot be used; a failed attachment turns
    // it off for good, so later pictures are read with XGetImage.
    std::unique_ptr<XShmSegment> attach(int fd, uint8_t* data, size_t block_size,
                                        const Size& size);

    // Reads |rect| of the root window (inside it) into |data| with |stride|; through |segment|
    // when given (its picture has the rectangle's size and lies at |data|). False on an X error.
    bool read(const Rect& rect, uint8_t* data, int stride, XShmSegment* segment);

    // Reads the rectangles of |region| (root coordinates, inside the root) into a picture at
    // |data| with |stride|, each to its root position moved by |offset|. With |segment| (the
    // picture's own) the server writes every rectangle into place itself: the copies are only
    // sent, and the pixels are there once the caller's next round trip returns, which also brings
    // their errors to the caller's trap. Otherwise each rectangle is fetched with XGetImage.
    // False on an X error known here.
    bool readRegion(const Region& region, const Point& offset, uint8_t* data, int stride,
                    XShmSegment* segment);

    // Whether copyClipped() can write into |segment|'s picture.
    bool canCopyClipped(XShmSegment* segment);
    // Copies |area| of the root (root coordinates), clipped to the server region |clip| (root
    // coordinates, XFixes), into |segment|'s picture moved by |offset|: only sent, like the
    // copies of readRegion().
    void copyClipped(unsigned long clip, const Rect& area, const Point& offset,
                     XShmSegment* segment);

private:
    bool readWithGetImage(const Rect& rect, uint8_t* data, int stride);

    std::shared_ptr<XDisplay> display_;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    bool argb_layout_ = false;
    bool shm_enabled_ = false;
};

// Copies an XImage of any TrueColor layout into ARGB rows (the fourth byte is zero).
void convertImageToArgb(XImage* image, uint8_t* data, int stride);

} // namespace base::x11

#endif // BASE_DESKTOP_X11_X_SERVER_PIXEL_BUFFER_H
