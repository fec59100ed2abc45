#include "base/codec/video_decoder_zstd.h"

#include "base/codec/pixel_translator.h"
#include "base/desktop/frame.h"
#include "base/logging.h"

#include <new>

#include <libyuv/planar_functions.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace base {

namespace {

// A zstd block makes at most 128 KiB and takes at least 4 bytes of input (a 3-byte header and
// one byte to repeat), so no data makes more than this.
size_t maxDecompressedSize(size_t compressed_size)
{
    constexpr size_t kMaxBlockSize = 128 * 1024;
    constexpr size_t kMinBlockInput = 4;
    return (compressed_size / kMinBlockInput + 1) * kMaxBlockSize;
}

} // namespace

void VideoDecoderZstd::DStreamDeleter::operator()(ZSTD_DCtx* stream) const
{
    ZSTD_freeDStream(stream);
}

VideoDecoderZstd::VideoDecoderZstd()
    : stream_(ZSTD_createDStream())
{
    CHECK(stream_);
}

VideoDecoderZstd::~VideoDecoderZstd() = default;

bool VideoDecoderZstd::applyFormat(const proto::VideoPacketFormat& format)
{
    // A buffer sized for an earlier, larger picture is more than any packet now needs.
    buffer_.reset();
    buffer_size_ = 0;
    translator_.reset();
    source_size_ = Size();
    source_format_ = PixelFormat();

    const int32_t width = format.video_rect().width();
    const int32_t height = format.video_rect().height();
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxFramePixels)
    {
        LOG(WARNING) << "Invalid frame size: " << width << "x" << height;
        return false;
    }

    const PixelFormat source_format = PixelFormat::fromProto(format.pixel_format());

    // Null for byte sizes other than 1, 2 or 4 and for formats whose components do not fit.
    translator_ = PixelTranslator::create(source_format, PixelFormat::ARGB());
    if (!translator_)
        return false;

    source_size_ = Size(width, height);
    source_format_ = source_format;
    return true;
}

bool VideoDecoderZstd::reserveBuffer(size_t size)
{
    if (size <= buffer_size_)
        return true;

    buffer_.reset(new (std::nothrow) uint8_t[size]);
    if (!buffer_)
    {
        buffer_size_ = 0;
        LOG(WARNING) << "Unable to allocate " << size << " bytes for decompression";
        return false;
    }

    buffer_size_ = size;
    return true;
}

bool VideoDecoderZstd::decode(const proto::VideoPacket& packet, Frame* frame)
{
    if (packet.has_format())
        applyFormat(packet.format());

    if (!translator_)
    {
        LOG(WARNING) << "A packet with image information was not received";
        return false;
    }

    if (!frame || !frame->frameData() || frame->format().bytesPerPixel() != 4)
        return false;

    const std::string& data = packet.data();
    const int bytes_per_pixel = source_format_.bytesPerPixel();

    // What the packet's rectangles hold; a rectangle that does not fit is refused in its turn
    // below and counts for nothing here.
    size_t needed = 0;
    for (const proto::Rect& rect : packet.dirty_rect())
    {
        if (fitsBoth(rect, frame))
            needed += size_t(rect.width()) * size_t(rect.height()) * size_t(bytes_per_pixel);
    }

    // Each packet is one zstd frame. When it states its size (our encoder's always do) and that
    // size is what the rectangles hold and what the data can make, it is decompressed in one call
    // straight into the buffer; otherwise row by row, so that a size the packet only claims is
    // never allocated.
    const unsigned long long content_size = ZSTD_getFrameContentSize(data.data(), data.size());
    const bool one_pass = content_size != ZSTD_CONTENTSIZE_UNKNOWN &&
                          content_size != ZSTD_CONTENTSIZE_ERROR && content_size <= needed &&
                          content_size <= maxDecompressedSize(data.size());
    size_t available = 0;

    if (one_pass)
    {
        if (!reserveBuffer(static_cast<size_t>(content_size)))
            return false;

        available = ZSTD_decompressDCtx(stream_.get(), buffer_.get(),
                                        static_cast<size_t>(content_size), data.data(),
                                        data.size());
        if (ZSTD_isError(available))
        {
            LOG(WARNING) << "ZSTD_decompressStream failed: " << ZSTD_getErrorName(available);
            return false;
        }
    }
    else
    {
        const size_t ret = ZSTD_initDStream(stream_.get());
        if (ZSTD_isError(ret))
        {
            LOG(WARNING) << "ZSTD_initDStream failed: " << ZSTD_getErrorName(ret);
            return false;
        }
    }

    ZSTD_inBuffer input = { data.data(), data.size(), 0 };
    size_t offset = 0;

    for (const proto::Rect& rect : packet.dirty_rect())
    {
        // The translation writes at the same place of the caller's frame, so the rectangle must
        // fit both pictures.
        if (!fitsBoth(rect, frame))
        {
            LOG(WARNING) << "The rectangle is outside the screen area";
            return false;
        }

        const size_t row_size = size_t(rect.width()) * size_t(bytes_per_pixel);
        const size_t rect_size = row_size * size_t(rect.height());

        if (one_pass)
        {
            if (available - offset < rect_size)
            {
                LOG(WARNING) << "ZSTD_decompressStream failed: "
                             << ZSTD_getErrorString(ZSTD_error_srcSize_wrong);
                return false;
            }
            translate(buffer_.get() + offset, row_size, rect.x(), rect.y(), rect.width(),
                      rect.height(), frame);
            offset += rect_size;
            continue;
        }

        if (!reserveBuffer(row_size))
            return false;

        for (int row = 0; row < rect.height(); ++row)
        {
            ZSTD_outBuffer output = { buffer_.get(), row_size, 0 };
            while (output.pos < output.size)
            {
                const size_t in_before = input.pos;
                const size_t out_before = output.pos;

                const size_t ret = ZSTD_decompressStream(stream_.get(), &output, &input);
                if (ZSTD_isError(ret))
                {
                    LOG(WARNING) << "ZSTD_decompressStream failed: " << ZSTD_getErrorName(ret);
                    return false;
                }

                // The data ended (or the zstd frame closed) before the rectangles were filled:
                // without this the loop would wait for input that never comes.
                if (input.pos == in_before && output.pos == out_before)
                {
                    LOG(WARNING) << "ZSTD_decompressStream failed: "
                                 << ZSTD_getErrorString(ZSTD_error_srcSize_wrong);
                    return false;
                }
            }
            translate(buffer_.get(), row_size, rect.x(), rect.y() + row, rect.width(), 1, frame);
        }
    }

    return true;
}

bool VideoDecoderZstd::fitsBoth(const proto::Rect& rect, const Frame* frame) const
{
    return isRectInside(rect.x(), rect.y(), rect.width(), rect.height(), source_size_.width(),
                        source_size_.height()) &&
           isRectInside(rect.x(), rect.y(), rect.width(), rect.height(), frame->size().width(),
                        frame->size().height());
}

void VideoDecoderZstd::translate(const uint8_t* pixels, size_t row_size, int x, int y, int width,
                                 int height, Frame* frame) const
{
    if (source_format_ == PixelFormat::ARGB())
    {
        // The host sent the frame's own format: the rows are copied as they are.
        libyuv::ARGBCopy(pixels, static_cast<int>(row_size), frame->frameDataAtPos(x, y),
                         frame->stride(), width, height);
    }
    else
    {
        translator_->translate(pixels, static_cast<int>(row_size), frame->frameDataAtPos(x, y),
                               frame->stride(), width, height);
    }
}

} // namespace base
