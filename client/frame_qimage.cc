#include "client/frame_qimage.h"

#include "base/logging.h"

namespace client {

FrameQImage::FrameQImage(QImage&& image)
    : base::Frame(base::Size(image.width(), image.height()), base::PixelFormat::ARGB(),
                  static_cast<int>(image.bytesPerLine()), ownBits(&image), nullptr),
      image_(std::move(image))
{
    DCHECK(image_.format() == QImage::Format_RGB32);
}

FrameQImage::~FrameQImage() = default;

// static
uint8_t* FrameQImage::ownBits(QImage* image)
{
    // The non-const accessor detaches a shared image, so the buffer is this image's alone; moving
    // the image afterwards keeps the buffer.
    return image->bits();
}

} // namespace client
