#ifndef BASE_DESKTOP_DXGI_TEXTURE_MAPPING_H
#define BASE_DESKTOP_DXGI_TEXTURE_MAPPING_H

#include "base/desktop/d3d_device.h"
#include "base/desktop/dxgi_texture.h"

#include <X11/Xlib.h>

namespace base {

// The image lies in memory shared with the server (an MIT-SHM pixmap of the output's size): the
// server copies each changed rectangle straight into it, no pixel crosses the socket.
class DxgiTextureMapping final : public DxgiTexture
{
public:
    ~DxgiTextureMapping() final;

    // Null when the shared pixmap cannot be made.
    static std::unique_ptr<DxgiTextureMapping> create(const D3dDevice& device, const Size& size);

protected:
    bool copyFromTexture(const Rect& output_rect, const Region& region) final;
    bool doRelease() final { return true; }

private:
    explicit DxgiTextureMapping(const D3dDevice& device);

    D3dDevice device_;
    uint8_t* memory_ = nullptr;
    size_t memory_size_ = 0;
    unsigned long segment_ = 0;
    Pixmap pixmap_ = 0;
    GC gc_ = nullptr;
};

} // namespace base

#endif // BASE_DESKTOP_DXGI_TEXTURE_MAPPING_H
