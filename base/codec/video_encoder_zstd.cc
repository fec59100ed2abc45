#include "base/codec/video_encoder_zstd.h"

#include "base/codec/pixel_translator.h"
#include "base/desktop/frame.h"
#include "base/logging.h"

#include <zstd.h>

#include <algorithm>

namespace base {

void VideoEncoderZstd::CStreamDeleter::operator()(ZSTD_CCtx* stream) const
{
    ZSTD_freeCStream(stream);
}

VideoEncoderZstd::VideoEncoderZstd(const PixelFormat& target_format, int compression_level)
    : VideoEncoder(proto::VIDEO_ENCODING_ZSTD),
      target_format_(target_format),
      compress_level_(std::clamp(compression_level, 1, ZSTD_maxCLevel())),
      stream_(ZSTD_createCStream())
{
    CHECK(stream_);
}

VideoEncoderZstd::~VideoEncoderZstd() = default;

// static
std::unique_ptr<VideoEncoderZstd> VideoEncoderZstd::create(const PixelFormat& target_format,
                                                           int compression_level)
{
    if (!target_format.isValid())
    {
        LOG(ERROR) << "Invalid pixel format: " << target_format;
        return nullptr;
    }

    return std::unique_ptr<VideoEncoderZstd>(
        new VideoEncoderZstd(target_format, compression_level));
}

bool VideoEncoderZstd::encode(const Frame* frame, proto::VideoPacket* packet)
{
    DCHECK_EQ(frame->format().bytesPerPixel(), 4);

    fillPacketInfo(frame, packet);

    if (packet->has_format())
    {
        LOG(INFO) << "Has packet format";

        target_format_.toProto(packet->mutable_format()->mutable_pixel_format());

        updated_region_.clear();
        updated_region_.addRect(Rect::makeSize(frame->size()));
    }
    else
    {
        updated_region_ = frame->constUpdatedRegion();
    }

    if (!translator_)
    {
        LOG(INFO) << "Pixel translator not created yet";

        translator_ = PixelTranslator::create(PixelFormat::ARGB(), target_format_);
        if (!translator_)
        {
            LOG(WARNING) << "Unsupported pixel format";
            resetPacketInfo();
            return false;
        }
    }

    const size_t bytes_per_pixel = target_format_.bytesPerPixel();
    size_t packet_size = 0;

    for (Region::Iterator it(updated_region_); !it.isAtEnd(); it.advance())
    {
        const Rect& rect = it.rect();

        proto::Rect* dirty_rect = packet->add_dirty_rect();
        dirty_rect->set_x(rect.x());
        dirty_rect->set_y(rect.y());
        dirty_rect->set_width(rect.width());
        dirty_rect->set_height(rect.height());

        packet_size += static_cast<size_t>(rect.width()) * bytes_per_pixel * rect.height();
    }

    if (translate_buffer_size_ < packet_size)
    {
        LOG(INFO) << "Translate buffer too small. Resize from " << translate_buffer_size_
                  << " to " << packet_size;

        translate_buffer_.reset(static_cast<uint8_t*>(alignedAlloc(packet_size, 32)));
        translate_buffer_size_ = packet_size;
    }

    uint8_t* translate_pos = translate_buffer_.get();

    for (Region::Iterator it(updated_region_); !it.isAtEnd(); it.advance())
    {
        const Rect& rect = it.rect();
        const int target_stride = rect.width() * static_cast<int>(bytes_per_pixel);

        translator_->translate(frame->frameDataAtPos(rect.topLeft()), frame->stride(),
                               translate_pos, target_stride,
                               rect.width(), rect.height());

        translate_pos += static_cast<size_t>(rect.height()) * target_stride;
    }

    if (!compressPacket(packet, translate_buffer_.get(), packet_size))
    {
        // The client must never see a broken frame: drop this packet and send the next frame
        // whole, with the format block, so the picture is complete again.
        packet->Clear();
        resetPacketInfo();
        return false;
    }

    return true;
}

bool VideoEncoderZstd::compressPacket(proto::VideoPacket* packet, const uint8_t* input_data,
                                      size_t input_size)
{
    size_t ret = ZSTD_initCStream(stream_.get(), compress_level_);
    if (ZSTD_isError(ret))
    {
        LOG(WARNING) << "ZSTD_initCStream failed: " << ZSTD_getErrorName(ret);
        return false;
    }

    // A known size lets the library size its tables to the packet instead of the level's
    // largest window, which keeps small updates cheap at high levels.
    unsigned long long pledged_size = input_size;
    if (fail_next_compression_)
    {
        fail_next_compression_ = false;
        ++pledged_size;
    }

    ret = ZSTD_CCtx_setPledgedSrcSize(stream_.get(), pledged_size);
    if (ZSTD_isError(ret))
    {
        LOG(WARNING) << "ZSTD_CCtx_setPledgedSrcSize failed: " << ZSTD_getErrorName(ret);
        return false;
    }

    const size_t output_size = ZSTD_compressBound(input_size);
    std::string* data = packet->mutable_data();
    data->resize(output_size);

    ZSTD_inBuffer input = { input_data, input_size, 0 };
    ZSTD_outBuffer output = { data->data(), output_size, 0 };

    while (input.pos < input.size)
    {
        ret = ZSTD_compressStream(stream_.get(), &output, &input);
        if (ZSTD_isError(ret))
        {
            LOG(WARNING) << "ZSTD_compressStream failed: " << ZSTD_getErrorName(ret);
            return false;
        }
    }

    // The bound leaves room for the whole frame, so one call ends it unless it failed.
    ret = ZSTD_endStream(stream_.get(), &output);
    if (ZSTD_isError(ret) || ret != 0)
    {
        LOG(WARNING) << "ZSTD_endStream failed: "
                     << (ZSTD_isError(ret) ? ZSTD_getErrorName(ret) : "incomplete frame");
        return false;
    }

    data->resize(output.pos);
    return true;
}

} // namespace base
