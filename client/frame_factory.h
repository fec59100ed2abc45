#ifndef CLIENT_FRAME_FACTORY_H
#define CLIENT_FRAME_FACTORY_H

#include <memory>

namespace base {
class Frame;
class Size;
} // namespace base

namespace client {

// Makes the frames a desktop session decodes into; provided by the window that paints them.
// Called on the IO thread.
class FrameFactory
{
public:
    virtual ~FrameFactory() = default;

    // Empty when the size is not positive, too large or cannot be allocated.
    virtual std::shared_ptr<base::Frame> allocateFrame(const base::Size& size) = 0;
};

} // namespace client

#endif // CLIENT_FRAME_FACTORY_H
