#include "base/desktop/frame_simple.h"

#include <cstring>
#include <new>

namespace base {

FrameSimple::FrameSimple(const Size& size, const PixelFormat& format, uint8_t* data)
    : Frame(size, format, size.width() * format.bytesPerPixel(), data, nullptr)
{
    // Nothing.
}

FrameSimple::~FrameSimple()
{
    delete[] frameData();
}

// static
std::unique_ptr<FrameSimple> FrameSimple::create(const Size& size, const PixelFormat& format)
{
    const size_t memory_size = calcMemorySize(size, format.bytesPerPixel());
    if (!memory_size)
        return nullptr;

    uint8_t* data = new (std::nothrow) uint8_t[memory_size];
    if (!data)
        return nullptr;
    // The pixels start black; the slack after them is never touched, so it takes no memory.
    memset(data, 0, pixelBytes(size, format.bytesPerPixel()));

    return std::unique_ptr<FrameSimple>(new FrameSimple(size, format, data));
}

} // namespace base
