/*
 * Places a frame's pixels at the start of a shared-memory block. create() chooses the stride
 * itself and asks a factory for the block, while open() gets the geometry from outside and has
 * framedBytes() work out the bytes it needs before a frame is made.
 */
#include "base/desktop/shared_memory_frame.h"

#include "base/desktop/shared_memory_factory.h"
#include "base/ipc/shared_memory.h"
#include "base/logging.h"

#include <cstdint>
#include <optional>

namespace base {

namespace {

// Bytes from the first pixel to the end of the last row, or nothing when the geometry is
// malformed (negative sizes, rows that overlap, an unusable format).
std::optional<uint64_t> framedBytes(const Size& size, const PixelFormat& format, int stride)
{
    if (!format.isValid() || size.width() < 0 || size.height() < 0 || stride < 0)
        return std::nullopt;

    // Widened before the multiplication: 2147483647 pixels of 4 bytes give 8589934588, past the
    // range of an int.
    const uint64_t row = static_cast<uint64_t>(size.width()) * format.bytesPerPixel();
    if (static_cast<uint64_t>(stride) < row)
        return std::nullopt;

    // Also keeps a height of 0 from turning into -1 rows below.
    if (!row || !size.height())
        return 0;

    // The last row counts without its padding: 1 x 8 ARGB pixels with stride 64 need 7 * 64 + 4 =
    // 452 bytes, not 512.
    return static_cast<uint64_t>(size.height() - 1) * static_cast<uint64_t>(stride) + row;
}

} // namespace

// The base is initialized before the member, so memory.get() still finds the block that then moves
// into |memory_|.
SharedMemoryFrame::SharedMemoryFrame(const Size& size, const PixelFormat& format, int stride,
                                     uint8_t* data, std::unique_ptr<SharedMemoryBase> memory)
    : Frame(size, format, stride, data, memory.get()),
      memory_(std::move(memory))
{
    // Nothing.
}

SharedMemoryFrame::~SharedMemoryFrame() = default;

// static
std::unique_ptr<SharedMemoryFrame> SharedMemoryFrame::create(
    const Size& size, const PixelFormat& format, SharedMemoryFactory* factory)
{
    DCHECK(factory);

    const size_t memory_size = calcMemorySize(size, format.bytesPerPixel());
    if (!memory_size)
        return nullptr;

    std::unique_ptr<SharedMemory> memory = factory->create(memory_size);
    if (!memory)
    {
        LOG(ERROR) << "SharedMemoryFactory::create failed for size: " << memory_size;
        return nullptr;
    }

    // Taken before the call, whose arguments have no fixed order: |memory| could already be moved
    // from.
    uint8_t* data = static_cast<uint8_t*>(memory->data());
    return std::unique_ptr<SharedMemoryFrame>(new SharedMemoryFrame(
        size, format, size.width() * format.bytesPerPixel(), data, std::move(memory)));
}

// static
std::unique_ptr<SharedMemoryFrame> SharedMemoryFrame::open(
    std::unique_ptr<SharedMemory> memory, const Size& size, const PixelFormat& format,
    int stride)
{
    if (!memory)
        return nullptr;

    const std::optional<uint64_t> bytes = framedBytes(size, format, stride);
    // A narrower size_t would cut the count and could make a frame that is too large seem to fit.
    static_assert(sizeof(size_t) >= sizeof(uint64_t));
    if (!bytes.has_value() || !memory->contains(0, static_cast<size_t>(*bytes)))
    {
        LOG(WARNING) << "Announced frame does not fit shared memory " << memory->id() << ": "
                     << size.width() << "x" << size.height() << ", stride " << stride << ", "
                     << static_cast<int>(format.bitsPerPixel()) << " bits, mapped "
                     << memory->size() << " bytes";
        return nullptr;
    }

    uint8_t* data = static_cast<uint8_t*>(memory->data());
    return std::unique_ptr<SharedMemoryFrame>(
        new SharedMemoryFrame(size, format, stride, data, std::move(memory)));
}

} // namespace base
