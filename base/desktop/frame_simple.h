#ifndef BASE_DESKTOP_FRAME_SIMPLE_H
#define BASE_DESKTOP_FRAME_SIMPLE_H

#include "base/desktop/frame.h"

#include <memory>

namespace base {

// A frame on a plain heap block.
class FrameSimple final : public Frame
{
public:
    ~FrameSimple() final;

    // Null when the block cannot be had (or the size is negative).
    static std::unique_ptr<FrameSimple> create(const Size& size, const PixelFormat& format);

private:
    FrameSimple(const Size& size, const PixelFormat& format, uint8_t* data);
};

} // namespace base

#endif // BASE_DESKTOP_FRAME_SIMPLE_H
