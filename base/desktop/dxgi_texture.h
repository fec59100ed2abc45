#ifndef BASE_DESKTOP_DXGI_TEXTURE_H
#define BASE_DESKTOP_DXGI_TEXTURE_H

#include "base/desktop/geometry.h"

#include <cstdint>
#include <memory>

namespace base {

class Frame;
class Region;

// The image of one output as the processor reads it. Only the changed rectangles are read from
// the server; the rest keeps what earlier reads put there, so after the first (whole) read the
// image mirrors the output.
class DxgiTexture
{
public:
    virtual ~DxgiTexture();

    // Reads |region| (output coordinates) of the output at |output_rect| (root coordinates).
    bool copyFrom(const Rect& output_rect, const Region& region);
    // A view on the image; made on demand, dropped by release().
    const Frame& frame();
    bool release();

    const Size& desktopSize() const { return desktop_size_; }
    // Pixels asked from the server so far (tests and the benchmark check that an unchanged
    // screen reads none).
    int64_t pixelsRead() const { return pixels_read_; }

protected:
    DxgiTexture();

    virtual bool copyFromTexture(const Rect& output_rect, const Region& region) = 0;
    virtual bool doRelease() = 0;

    // The readable pixels: rows of |pitch| bytes from |bits|.
    struct MappedRect
    {
        int pitch = 0;
        uint8_t* bits = nullptr;
    };
    MappedRect rect_;

private:
    Size desktop_size_;
    int64_t pixels_read_ = 0;
    std::unique_ptr<Frame> frame_;
};

} // namespace base

#endif // BASE_DESKTOP_DXGI_TEXTURE_H
