/*
 * Turns CursorShape messages into cursors. A message either names a cached shape by index or
 * carries a new zstd-compressed one, which is bounds-checked, decompressed and appended to the
 * cache; both ways end in the same lookup. Indexes are positions in the cache, so it has to append
 * and evict in the same order as the sender's. Nothing is returned until a reset message has set
 * the cache size.
 */
#include "base/codec/cursor_decoder.h"

#include "base/desktop/mouse_cursor.h"
#include "base/logging.h"

#include <algorithm>

#include <zstd.h>
#include <zstd_errors.h>

namespace base {

namespace {

constexpr uint32_t kCacheFlag = proto::CursorShape::CACHE;
constexpr uint32_t kResetCacheFlag = proto::CursorShape::RESET_CACHE;
// The low five bits of the flags hold the index of a cached shape or, in a reset, the cache size.
constexpr uint32_t kIndexMask = 0x1F;
constexpr int32_t kMaxDpi = 0x7FFF;

} // namespace

void CursorDecoder::DStreamDeleter::operator()(ZSTD_DCtx* stream) const
{
    // ZSTD_DStream is another name for ZSTD_DCtx, so the type declared in the header is the one
    // freed here.
    ZSTD_freeDStream(stream);
}

CursorDecoder::CursorDecoder()
    : stream_(ZSTD_createDStream())
{
    LOG(INFO) << "Ctor";
    // Without a stream the process stops here, so decompressCursor() uses it unchecked.
    CHECK(stream_);
}

CursorDecoder::~CursorDecoder()
{
    LOG(INFO) << "Dtor";
}

ByteArray CursorDecoder::decompressCursor(const proto::CursorShape& cursor_shape)
{
    const std::string& data = cursor_shape.data();
    if (data.empty())
    {
        LOG(WARNING) << "No cursor data";
        return ByteArray();
    }

    const int32_t width = cursor_shape.width();
    const int32_t height = cursor_shape.height();
    if (width <= 0 || height <= 0)
    {
        LOG(WARNING) << "Invalid cursor size: " << width << "x" << height;
        return ByteArray();
    }

    // Widened before multiplying, so the product is computed in size_t: 32x32 gives 4096 bytes.
    ByteArray image(size_t(width) * size_t(height) * 4, 0);

    // One stream serves all shapes; starting it anew drops what a failed or cut-off frame left in
    // it.
    size_t ret = ZSTD_initDStream(stream_.get());
    if (ZSTD_isError(ret))
    {
        LOG(WARNING) << "ZSTD_initDStream failed: " << ZSTD_getErrorName(ret) << " ("
                     << static_cast<unsigned>(ZSTD_getErrorCode(ret)) << ")";
        return ByteArray();
    }

    ZSTD_inBuffer input = { data.data(), data.size(), 0 };
    ZSTD_outBuffer output = { image.data(), image.size(), 0 };

    while (input.pos < input.size)
    {
        const size_t in_before = input.pos;
        const size_t out_before = output.pos;

        ret = ZSTD_decompressStream(stream_.get(), &output, &input);
        if (ZSTD_isError(ret))
        {
            LOG(ERROR) << "ZSTD_decompressStream failed: " << ZSTD_getErrorName(ret);
            return ByteArray();
        }

        // zstd stops without an error when the image is full but input is left: more pixels than
        // the shape has room for.
        if (input.pos == in_before && output.pos == out_before)
        {
            LOG(ERROR) << "ZSTD_decompressStream failed: "
                       << "Destination buffer is too small";
            return ByteArray();
        }
    }

    // zstd may use the unwritten end of the buffer as scratch space: a short image must still
    // end in transparent pixels.
    std::fill(image.begin() + static_cast<ptrdiff_t>(output.pos), image.end(), 0);
    return image;
}

std::shared_ptr<MouseCursor> CursorDecoder::decode(const proto::CursorShape& cursor_shape)
{
    const uint32_t flags = cursor_shape.flags();
    size_t index;

    if (flags & kCacheFlag)
    {
        if (!cache_size_.has_value())
        {
            LOG(ERROR) << "Host did not send cache reset command";
            return nullptr;
        }

        // Counted before the index is checked, so a reference past the end of the cache counts
        // too.
        ++taken_from_cache_;
        index = flags & kIndexMask;
    }
    else
    {
        const int32_t width = cursor_shape.width();
        const int32_t height = cursor_shape.height();
        if (width < 1 || width > MouseCursor::kMaxSide || height < 1 ||
            height > MouseCursor::kMaxSide)
        {
            LOG(ERROR) << "Cursor dimensions are out of bounds for SetCursor: "
                       << width << "x" << height;
            return nullptr;
        }

        ByteArray image = decompressCursor(cursor_shape);
        if (image.empty())
        {
            LOG(WARNING) << "decompressCursor failed";
            return nullptr;
        }

        Point dpi(MouseCursor::kDefaultDpi, MouseCursor::kDefaultDpi);
        // Both axes must be in range or both fall back: 0x120 becomes the default on each axis,
        // not a mix.
        if (cursor_shape.dpi_x() >= 1 && cursor_shape.dpi_x() <= kMaxDpi &&
            cursor_shape.dpi_y() >= 1 && cursor_shape.dpi_y() <= kMaxDpi)
        {
            dpi = Point(cursor_shape.dpi_x(), cursor_shape.dpi_y());
        }

        auto mouse_cursor = std::make_shared<MouseCursor>(
            std::move(image), Size(width, height),
            Point(cursor_shape.hotspot_x(), cursor_shape.hotspot_y()), dpi);

        // Reached only with a decoded image, and the size is checked before anything changes: a
        // refused reset leaves the old cache and its size as they were.
        if (flags & kResetCacheFlag)
        {
            const uint32_t cache_size = flags & kIndexMask;
            if (cache_size < kMinCacheSize || cache_size > kMaxCacheSize)
            {
                LOG(WARNING) << "Invalid cache size: " << cache_size;
                return nullptr;
            }

            cache_size_ = cache_size;
            cache_.reserve(cache_size);
            cache_.clear();
        }

        if (!cache_size_.has_value())
        {
            LOG(ERROR) << "Host did not send cache reset command";
            return nullptr;
        }

        cache_.push_back(std::move(mouse_cursor));
        // The oldest goes first, whether or not it was referred to lately. With a size of 30 the
        // 31st shape drops entry 0, the others move down by one, and the new one is at 29.
        if (cache_.size() > *cache_size_)
            cache_.erase(cache_.begin());

        index = cache_.size() - 1;
    }

    // Only a reference can fail here; a shape just stored is at the last index.
    if (index >= cache_.size())
    {
        LOG(ERROR) << "Invalid cache index: " << index;
        return nullptr;
    }

    return cache_[index];
}

} // namespace base
