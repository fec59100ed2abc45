/*
 * Turns a cursor into either a cache index or a full compressed shape. Each cursor is hashed and
 * looked up among the hashes of the shapes sent before; on a miss the geometry and the compressed
 * pixels go into the message and the hash into the cache. The cache holds hashes alone, in the
 * order of the receiver's shapes, so a hash may be added only for a message that is going to be
 * sent.
 */
#include "base/codec/cursor_encoder.h"

#include "base/desktop/mouse_cursor.h"
#include "base/logging.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>

namespace base {

namespace {

constexpr uint32_t kHashSeed = 5381;

// Takes the running hash, so that calls can be chained over several pieces of data. Overflow wraps
// modulo 2^32. From the seed 5381, a byte of 1 gives 5381 * 33 + 1 = 177574.
uint32_t djb2(uint32_t hash, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        hash = hash * 33 + data[i];
    return hash;
}

uint32_t djb2Int(uint32_t hash, int32_t value)
{
    // Split by shifts, lowest byte first, so the result does not depend on the machine's byte
    // order; a negative hotspot wraps to its unsigned form.
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = { static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                               static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24) };
    return djb2(hash, bytes, sizeof(bytes));
}

} // namespace

void CursorEncoder::CStreamDeleter::operator()(ZSTD_CCtx* stream) const
{
    ZSTD_freeCStream(stream);
}

CursorEncoder::CursorEncoder()
    : stream_(ZSTD_createCStream())
{
    LOG(INFO) << "Ctor";
    // compressCursor() relies on this and does not check the stream again.
    CHECK(stream_);
    cache_.reserve(kCacheSize);
}

CursorEncoder::~CursorEncoder()
{
    LOG(INFO) << "Dtor";
}

// static
uint32_t CursorEncoder::hashCursor(const MouseCursor& mouse_cursor)
{
    const ByteArray& image = mouse_cursor.constImage();

    uint32_t hash = djb2(kHashSeed, image.data(), image.size());
    hash = djb2Int(hash, mouse_cursor.width());
    hash = djb2Int(hash, mouse_cursor.height());
    hash = djb2Int(hash, mouse_cursor.hotSpot().x());
    hash = djb2Int(hash, mouse_cursor.hotSpot().y());
    return hash;
}

bool CursorEncoder::encode(const MouseCursor& mouse_cursor, proto::CursorShape* shape)
{
    DCHECK(thread_checker_.calledOnValidThread());
    const int width = mouse_cursor.width();
    const int height = mouse_cursor.height();

    // The same limits as in CursorDecoder::decode(), so a shape that the client would refuse for
    // its size is not sent.
    if (width < 1 || width > MouseCursor::kMaxSide || height < 1 ||
        height > MouseCursor::kMaxSide)
    {
        LOG(ERROR) << "Wrong size of cursor: " << width << "x" << height;
        return false;
    }

    const uint32_t hash = hashCursor(mouse_cursor);

    // A hit does not move the entry: the receiver does not reorder on a reference, and the indexes
    // would drift apart.
    auto it = std::find(cache_.begin(), cache_.end(), hash);
    if (it != cache_.end())
    {
        const uint32_t index = static_cast<uint32_t>(it - cache_.begin());
        // The index is at most 29 and fits the five bits. The other fields stay as the caller
        // cleared them.
        shape->set_flags(proto::CursorShape::CACHE | (index & 31));
        return true;
    }

    int dpi_x = mouse_cursor.constDpi().x();
    int dpi_y = mouse_cursor.constDpi().y();
    // One bad axis replaces both: 120x0 is sent as 96x96.
    if (dpi_x < 1 || dpi_y < 1)
    {
        dpi_x = kDefaultDpi;
        dpi_y = kDefaultDpi;
    }

    shape->set_width(width);
    shape->set_height(height);
    shape->set_hotspot_x(mouse_cursor.hotSpot().x());
    shape->set_hotspot_y(mouse_cursor.hotSpot().y());
    shape->set_dpi_x(dpi_x);
    shape->set_dpi_y(dpi_y);

    // Before the cache is touched: a shape that fails here must not take an index the receiver
    // does not know of. The message may be partly filled by then.
    if (!compressCursor(mouse_cursor, shape))
    {
        LOG(WARNING) << "compressCursor failed";
        return false;
    }

    // The first shape sent tells the receiver the cache size. If compressing it fails, the cache
    // stays empty and the next one carries the reset.
    if (cache_.empty())
    {
        LOG(INFO) << "Empty cursor cache";
        shape->set_flags(proto::CursorShape::RESET_CACHE | static_cast<uint32_t>(kCacheSize));
    }

    cache_.push_back(hash);
    // Evicts as the decoder does, after the push and from the front, so the newest of a full cache
    // is at 29 on both sides.
    if (cache_.size() > kCacheSize)
        cache_.erase(cache_.begin());

    return true;
}

bool CursorEncoder::compressCursor(const MouseCursor& mouse_cursor, proto::CursorShape* shape)
{
    if (!shape)
    {
        LOG(ERROR) << "Invalid pointer";
        return false;
    }

    const int width = mouse_cursor.width();
    const int height = mouse_cursor.height();

    if (width < 1 || height < 1)
    {
        LOG(WARNING) << "Invalid cursor size: " << width << "x" << height;
        return false;
    }

    // The receiver decodes exactly width x height x 4 bytes; any other length is a broken shape.
    const ByteArray& image = mouse_cursor.constImage();
    if (image.empty() || image.size() != static_cast<size_t>(width) * height * 4)
    {
        LOG(WARNING) << "Invalid cursor image buffer";
        return false;
    }

    size_t ret = ZSTD_initCStream(stream_.get(), kCompressionLevel);
    if (ZSTD_isError(ret))
    {
        LOG(WARNING) << "ZSTD_initCStream failed: " << ZSTD_getErrorName(ret) << " ("
                     << static_cast<unsigned>(ZSTD_getErrorCode(ret)) << ")";
        return false;
    }

    // The worst-case size, which lets a single call finish the frame. It is compressed straight
    // into the message's string.
    const size_t output_size = ZSTD_compressBound(image.size());
    std::string* data = shape->mutable_data();
    data->resize(output_size);

    ZSTD_inBuffer input = { image.data(), image.size(), 0 };
    ZSTD_outBuffer output = { data->data(), output_size, 0 };

    // All input at once with room for the bound: the library sizes its tables to the image
    // instead of to the level's window (megabytes per client for a cursor of a few kilobytes).
    ret = ZSTD_compressStream2(stream_.get(), &output, &input, ZSTD_e_end);
    // Without an error the result is the number of bytes still to be flushed, so only 0 means a
    // whole frame.
    if (ZSTD_isError(ret) || ret != 0)
    {
        LOG(WARNING) << "ZSTD_compressStream2 failed: "
                     << (ZSTD_isError(ret) ? ZSTD_getErrorName(ret) : "incomplete frame");
        return false;
    }

    // Cuts off the unused part of the bound, which would otherwise travel with the shape.
    data->resize(output.pos);
    return true;
}

} // namespace base
