/*
 * Places frame pixels in memory that another process can map, so that the X server can write into
 * them. create() takes the block from the factory or, without one, from a PrivateBlock, moves it
 * into the frame and only then tries to attach a segment. Both sources yield an address, a
 * descriptor and a mapped size, so the attach step is the same for either.
 */
#include "base/desktop/frame_dib.h"

#include "base/desktop/shared_memory_factory.h"
#include "base/desktop/x11/x_server_pixel_buffer.h"
#include "base/ipc/shared_memory.h"
#include "base/logging.h"

#include <sys/mman.h>
#include <unistd.h>

namespace base {

// Process memory that the X server can still map: an anonymous memory file.
class FrameDib::PrivateBlock
{
public:
    ~PrivateBlock()
    {
        munmap(data_, size_);
        close(fd_);
    }

    // A new memory file has length zero, so it must be sized before its mapping can be touched.
    // Failures after the first step close the descriptor here, as no PrivateBlock exists yet to do
    // it.
    static std::unique_ptr<PrivateBlock> create(size_t size)
    {
        const int fd = memfd_create("orvel-frame", MFD_CLOEXEC);
        if (fd == -1)
        {
            PLOG(WARNING) << "memfd_create failed";
            return nullptr;
        }

        if (ftruncate(fd, static_cast<off_t>(size)) != 0)
        {
            PLOG(WARNING) << "ftruncate failed";
            close(fd);
            return nullptr;
        }

        // MAP_SHARED lets writes made through another mapping of the same file show up here; a
        // private mapping would not carry them.
        void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED)
        {
            PLOG(WARNING) << "mmap failed";
            close(fd);
            return nullptr;
        }

        return std::unique_ptr<PrivateBlock>(new PrivateBlock(fd, data, size));
    }

    int fd() const { return fd_; }
    uint8_t* data() const { return static_cast<uint8_t*>(data_); }
    size_t size() const { return size_; }

private:
    PrivateBlock(int fd, void* data, size_t size) : fd_(fd), data_(data), size_(size) {}

    const int fd_;
    void* const data_;
    const size_t size_;
};

// The base is built before the members, so shared_memory.get() is read before the pointer is moved
// away.
FrameDib::FrameDib(const Size& size, const PixelFormat& format, uint8_t* data,
                   std::unique_ptr<SharedMemoryBase> shared_memory,
                   std::unique_ptr<PrivateBlock> private_block)
    : Frame(size, format, size.width() * format.bytesPerPixel(), data, shared_memory.get()),
      owned_shared_memory_(std::move(shared_memory)),
      private_block_(std::move(private_block))
{
    // Nothing.
}

// segment_ is declared before both blocks and would be destroyed after them, hence the explicit
// reset.
FrameDib::~FrameDib()
{
    // The server lets go of the memory before it is unmapped.
    segment_.reset();
}

// static
std::unique_ptr<FrameDib> FrameDib::create(const Size& size, const PixelFormat& format,
                                           SharedMemoryFactory* factory,
                                           x11::XServerPixelBuffer* pixel_buffer)
{
    const size_t block_size = calcMemorySize(size, format.bytesPerPixel());
    // The zero check alone does not catch an empty size: calcMemorySize() gives 65536 for 0 x 0 at
    // one byte per pixel.
    if (!block_size || size.isEmpty())
        return nullptr;

    std::unique_ptr<SharedMemoryBase> shared_memory;
    std::unique_ptr<PrivateBlock> private_block;
    uint8_t* data = nullptr;
    int fd = -1;
    size_t mapped_size = 0;

    // A factory that fails ends the call; there is no fallback to a private block.
    if (factory)
    {
        std::unique_ptr<SharedMemory> memory = factory->create(block_size);
        if (!memory)
            return nullptr;

        // Read before the move below, which leaves |memory| null.
        data = static_cast<uint8_t*>(memory->data());
        fd = memory->handle();
        mapped_size = memory->size();
        shared_memory = std::move(memory);
    }
    else
    {
        private_block = PrivateBlock::create(block_size);
        if (!private_block)
            return nullptr;

        data = private_block->data();
        fd = private_block->fd();
        mapped_size = private_block->size();
    }

    std::unique_ptr<FrameDib> frame(new FrameDib(size, format, data, std::move(shared_memory),
                                                 std::move(private_block)));

    // Only an ARGB picture can be written by the server as it is.
    if (pixel_buffer && format == PixelFormat::ARGB())
        frame->segment_ = pixel_buffer->attach(fd, data, mapped_size, size);

    return frame;
}

} // namespace base
