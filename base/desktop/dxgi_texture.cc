/*
 * Counts the pixels of each requested region, leaves the reading to the subclass, and wraps the
 * memory the subclass described in rect_ as a Frame built on first use and kept until release().
 */
#include "base/desktop/dxgi_texture.h"

#include "base/desktop/frame.h"
#include "base/desktop/region.h"

namespace base {

namespace {

// A view on the mapped pixels; never owns them.
class DxgiDesktopFrame final : public Frame
{
public:
    DxgiDesktopFrame(const Size& size, int stride, uint8_t* data)
        : Frame(size, PixelFormat::ARGB(), stride, data, nullptr)
    {
        // Nothing.
    }
};

} // namespace

DxgiTexture::DxgiTexture() = default;
DxgiTexture::~DxgiTexture() = default;

bool DxgiTexture::copyFrom(const Rect& output_rect, const Region& region)
{
    desktop_size_ = output_rect.size();
    for (Region::Iterator it(region); !it.isAtEnd(); it.advance())
        pixels_read_ += static_cast<int64_t>(it.rect().width()) * it.rect().height();
    return copyFromTexture(output_rect, region);
}

const Frame& DxgiTexture::frame()
{
    // The view keeps the size, pitch and address it was made with, so a change of these shows only
    // after release().
    if (!frame_)
        frame_ = std::make_unique<DxgiDesktopFrame>(desktop_size_, rect_.pitch, rect_.bits);
    return *frame_;
}

bool DxgiTexture::release()
{
    frame_.reset();
    return doRelease();
}

} // namespace base
