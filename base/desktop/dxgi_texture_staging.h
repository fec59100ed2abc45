#ifndef BASE_DESKTOP_DXGI_TEXTURE_STAGING_H
#define BASE_DESKTOP_DXGI_TEXTURE_STAGING_H

#include "base/desktop/d3d_device.h"
#include "base/desktop/dxgi_texture.h"

#include <vector>

namespace base {

namespace x11 {
class XServerPixelBuffer;
} // namespace x11

// The image in a stage of our own, filled by one read per changed rectangle; for servers that do
// not share pixmaps.
class DxgiTextureStaging final : public DxgiTexture
{
public:
    explicit DxgiTextureStaging(const D3dDevice& device);
    ~DxgiTextureStaging() final;

protected:
    bool copyFromTexture(const Rect& output_rect, const Region& region) final;
    bool doRelease() final { return true; }

private:
    bool initializeStage(const Size& size);

    D3dDevice device_;
    std::unique_ptr<x11::XServerPixelBuffer> reader_;
    Size stage_size_;
    std::vector<uint8_t> stage_;
};

} // namespace base

#endif // BASE_DESKTOP_DXGI_TEXTURE_STAGING_H
