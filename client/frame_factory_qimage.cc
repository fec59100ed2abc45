/*
 * Checks a requested size before taking memory for it, then hands out a QImage-backed frame as a
 * base::Frame, with an empty pointer for each refusal.
 */
#include "client/frame_factory_qimage.h"

#include "base/codec/video_decoder.h"
#include "base/logging.h"
#include "client/frame_qimage.h"

namespace client {

std::shared_ptr<base::Frame> FrameFactoryQImage::allocateFrame(const base::Size& size)
{
    // Both sides are checked on their own, as two negative ones would multiply to a positive pixel
    // count below.
    if (size.width() <= 0 || size.height() <= 0)
        return nullptr;

    // The size comes from the host.
    if (int64_t(size.width()) * size.height() > base::VideoDecoder::kMaxFramePixels)
    {
        LOG(WARNING) << "Frame too large: " << size;
        return nullptr;
    }

    QImage image(size.width(), size.height(), QImage::Format_RGB32);
    if (image.isNull())
    {
        LOG(WARNING) << "Unable to allocate a frame of " << size;
        return nullptr;
    }

    return std::shared_ptr<base::Frame>(new FrameQImage(std::move(image)));
}

} // namespace client
