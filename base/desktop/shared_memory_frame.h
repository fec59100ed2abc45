#ifndef BASE_DESKTOP_SHARED_MEMORY_FRAME_H
#define BASE_DESKTOP_SHARED_MEMORY_FRAME_H

#include "base/desktop/frame.h"

#include <memory>

namespace base {

class SharedMemory;
class SharedMemoryBase;
class SharedMemoryFactory;

// A frame in a shared-memory block that another process can open by the block's id. The frame
// owns the block.
class SharedMemoryFrame final : public Frame
{
public:
    ~SharedMemoryFrame() final;

    // A writable frame in a new block of |factory|, which tells its delegate the block's id.
    static std::unique_ptr<SharedMemoryFrame> create(
        const Size& size, const PixelFormat& format, SharedMemoryFactory* factory);

    // A frame on a block that another process announced with this geometry. The geometry comes
    // from the peer, so it is checked against the mapped size first: null when any pixel would
    // lie outside the block. The pixels of an opened (read-only) block must not be written.
    static std::unique_ptr<SharedMemoryFrame> open(
        std::unique_ptr<SharedMemory> memory, const Size& size, const PixelFormat& format,
        int stride);

private:
    SharedMemoryFrame(const Size& size, const PixelFormat& format, int stride, uint8_t* data,
                      std::unique_ptr<SharedMemoryBase> memory);

    std::unique_ptr<SharedMemoryBase> memory_;
};

} // namespace base

#endif // BASE_DESKTOP_SHARED_MEMORY_FRAME_H
