#ifndef BASE_DESKTOP_FRAME_DIB_H
#define BASE_DESKTOP_FRAME_DIB_H

#include "base/desktop/frame.h"

#include <memory>

namespace base {

class SharedMemoryFactory;

namespace x11 {
class XServerPixelBuffer;
class XShmSegment;
} // namespace x11

// A frame that the X server writes into directly: its pixels are a shared-memory block (from the
// factory when one is given, else a private one) attached to the server as an MIT-SHM segment.
// Where the server cannot attach it the frame has no segment and is filled by a copy.
class FrameDib final : public Frame
{
public:
    ~FrameDib() final;

    // Null when the memory cannot be had.
    static std::unique_ptr<FrameDib> create(const Size& size, const PixelFormat& format,
                                            SharedMemoryFactory* factory,
                                            x11::XServerPixelBuffer* pixel_buffer);

    // The segment the server writes the picture into; null when it is read by a copy.
    x11::XShmSegment* segment() const { return segment_.get(); }

private:
    class PrivateBlock;

    FrameDib(const Size& size, const PixelFormat& format, uint8_t* data,
             std::unique_ptr<SharedMemoryBase> shared_memory,
             std::unique_ptr<PrivateBlock> private_block);

    std::unique_ptr<x11::XShmSegment> segment_;
    std::unique_ptr<SharedMemoryBase> owned_shared_memory_;
    std::unique_ptr<PrivateBlock> private_block_;
};

} // namespace base

#endif // BASE_DESKTOP_FRAME_DIB_H
