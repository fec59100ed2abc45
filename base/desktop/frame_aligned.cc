#include "base/desktop/frame_aligned.h"

#include "base/memory/aligned_memory.h"

#include <cstring>

namespace base {

FrameAligned::FrameAligned(const Size& size, const PixelFormat& format, uint8_t* data)
    : Frame(size, format, size.width() * format.bytesPerPixel(), data, nullptr)
{
    // Nothing.
}

FrameAligned::~FrameAligned()
{
    alignedFree(frameData());
}

// static
std::unique_ptr<FrameAligned> FrameAligned::create(const Size& size, const PixelFormat& format)
{
    const size_t memory_size = calcMemorySize(size, format.bytesPerPixel());
    if (!memory_size)
        return nullptr;

    uint8_t* data = static_cast<uint8_t*>(alignedAlloc(memory_size, 32));
    if (!data)
        return nullptr;
    // The pixels start black; the slack after them is never touched, so it takes no memory.
    memset(data, 0, pixelBytes(size, format.bytesPerPixel()));

    return std::unique_ptr<FrameAligned>(new FrameAligned(size, format, data));
}

} // namespace base
