#ifndef CLIENT_FRAME_FACTORY_QIMAGE_H
#define CLIENT_FRAME_FACTORY_QIMAGE_H

#include "client/frame_factory.h"

namespace client {

// Frames over 32-bit RGB QImages, which the window paints without a copy.
class FrameFactoryQImage final : public FrameFactory
{
public:
    FrameFactoryQImage() = default;
    ~FrameFactoryQImage() final = default;

    std::shared_ptr<base::Frame> allocateFrame(const base::Size& size) final;
};

} // namespace client

#endif // CLIENT_FRAME_FACTORY_QIMAGE_H
