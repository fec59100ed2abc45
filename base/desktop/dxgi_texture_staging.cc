/*
 * Keeps the image of one output in process memory and refreshes it with a read through
 * XServerPixelBuffer for each rectangle. copyFromTexture() first makes the stage fit the output,
 * then puts each rectangle at its own place, so pixels outside the region keep what earlier calls
 * left there.
 */
#include "base/desktop/dxgi_texture_staging.h"

#include "base/desktop/region.h"
#include "base/desktop/x11/x_server_pixel_buffer.h"
#include "base/logging.h"

namespace base {

DxgiTextureStaging::DxgiTextureStaging(const D3dDevice& device)
    : device_(device),
      reader_(std::make_unique<x11::XServerPixelBuffer>(device.display()))
{
    reader_->disableShm();
}

DxgiTextureStaging::~DxgiTextureStaging() = default;

bool DxgiTextureStaging::initializeStage(const Size& size)
{
    if (size == stage_size_ && !stage_.empty())
        return true;

    if (size.isEmpty())
    {
        LOG(ERROR) << "Failed to create a new ID3D11Texture2D as stage, error: empty output";
        return false;
    }

    stage_.assign(static_cast<size_t>(size.width()) * size.height() * 4, 0);
    stage_size_ = size;
    // assign() may have moved the storage, so rect_ has to be set again with each new size.
    rect_.pitch = size.width() * 4;
    rect_.bits = stage_.data();
    return true;
}

bool DxgiTextureStaging::copyFromTexture(const Rect& output_rect, const Region& region)
{
    // A stage of another size starts empty, so its first read must be the whole output.
    if (!initializeStage(output_rect.size()))
        return false;

    for (Region::Iterator it(region); !it.isAtEnd(); it.advance())
    {
        Rect source = it.rect();
        // Worked out before translate() turns the rectangle into root coordinates: with a pitch of
        // 7680, (10, 20) lies at 20 * 7680 + 10 * 4 = 153640.
        uint8_t* target = stage_.data() + static_cast<size_t>(source.top()) * rect_.pitch +
                          static_cast<size_t>(source.left()) * 4;
        source.translate(output_rect.left(), output_rect.top());
        if (!reader_->read(source, target, rect_.pitch, nullptr))
        {
            LOG(ERROR) << "Failed to map the IDXGISurface to a bitmap, error: X error reading "
                       << source;
            return false;
        }
    }
    return true;
}

} // namespace base
