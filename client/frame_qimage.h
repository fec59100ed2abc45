#ifndef CLIENT_FRAME_QIMAGE_H
#define CLIENT_FRAME_QIMAGE_H

#include "base/desktop/frame.h"

#include <QImage>

#include <mutex>

namespace client {

// A desktop frame whose pixels are a QImage's buffer: decoders write through the base::Frame view
// on the IO thread, the window paints image() on the user-interface thread. Both hold lock()
// while they touch the pixels. The image is never replaced or detached while the frame lives.
class FrameQImage final : public base::Frame
{
public:
    // |image| is a 32-bit RGB image that nothing else shares.
    explicit FrameQImage(QImage&& image);
    ~FrameQImage() final;

    const QImage& image() const { return image_; }

    // Held while decoding into the frame and while painting it.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

private:
    // Takes the image's own (detached) buffer before the base frame is built over it.
    static uint8_t* ownBits(QImage* image);

    QImage image_;
    std::mutex mutex_;
};

} // namespace client

#endif // CLIENT_FRAME_QIMAGE_H
