#ifndef BASE_DESKTOP_FRAME_ALIGNED_H
#define BASE_DESKTOP_FRAME_ALIGNED_H

#include "base/desktop/frame.h"

#include <memory>

namespace base {

// A frame on a 32-byte aligned heap block.
class FrameAligned final : public Frame
{
public:
    ~FrameAligned() final;

    // Null when the size is negative or too large to address.
    static std::unique_ptr<FrameAligned> create(const Size& size, const PixelFormat& format);

private:
    FrameAligned(const Size& size, const PixelFormat& format, uint8_t* data);
};

} // namespace base

#endif // BASE_DESKTOP_FRAME_ALIGNED_H
