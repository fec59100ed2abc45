#include "base/codec/video_decoder_vpx.h"

#include "base/desktop/frame.h"
#include "base/logging.h"

#include <libyuv/convert_argb.h>
#include <vpx/vp8dx.h>

namespace base {

namespace {

const char* orNull(const char* text)
{
    return text ? text : "(NULL)";
}

bool convertImage(const proto::VideoPacket& packet, const vpx_image_t* image, Frame* frame)
{
    if (image->fmt != VPX_IMG_FMT_I420)
        return false;

    const uint8_t* y_data = image->planes[0];
    const uint8_t* u_data = image->planes[1];
    const uint8_t* v_data = image->planes[2];
    const int y_stride = image->stride[0];
    const int uv_stride = image->stride[1];
    const Size& frame_size = frame->size();

    for (int i = 0; i < packet.dirty_rect_size(); ++i)
    {
        const proto::Rect& rect = packet.dirty_rect(i);
        if (!VideoDecoder::isRectInside(rect.x(), rect.y(), rect.width(), rect.height(),
                                        frame_size.width(), frame_size.height()))
        {
            LOG(WARNING) << "The rectangle is outside the screen area";
            return false;
        }

        const int x = rect.x();
        const int y = rect.y();
        // Chroma rows cover two picture rows each: the row index is halved, not the offset.
        const ptrdiff_t y_offset = ptrdiff_t(y) * y_stride + x;
        const ptrdiff_t uv_offset = ptrdiff_t(y / 2) * uv_stride + x / 2;

        libyuv::I420ToARGB(y_data + y_offset, y_stride,
                           u_data + uv_offset, uv_stride,
                           v_data + uv_offset, uv_stride,
                           frame->frameDataAtPos(x, y), frame->stride(),
                           rect.width(), rect.height());
    }

    return true;
}

} // namespace

void VideoDecoderVPX::CodecDeleter::operator()(vpx_codec_ctx_t* codec) const
{
    vpx_codec_destroy(codec);
    delete codec;
}

VideoDecoderVPX::VideoDecoderVPX(proto::VideoEncoding encoding)
{
    LOG(INFO) << "VPX(" << static_cast<int>(encoding) << ") Ctor";

    vpx_codec_iface_t* algo = nullptr;
    switch (encoding)
    {
        case proto::VIDEO_ENCODING_VP8:
            algo = vpx_codec_vp8_dx();
            break;

        case proto::VIDEO_ENCODING_VP9:
            algo = vpx_codec_vp9_dx();
            break;

        default:
            LOG(FATAL) << "Unsupported video encoding: " << static_cast<int>(encoding);
            return;
    }

    auto codec = std::make_unique<vpx_codec_ctx_t>();
    *codec = vpx_codec_ctx_t();

    vpx_codec_dec_cfg_t config;
    config.threads = threads(encoding);
    config.w = 0;
    config.h = 0;

    const vpx_codec_err_t ret = vpx_codec_dec_init(codec.get(), algo, &config, 0);
    CHECK_EQ(ret, VPX_CODEC_OK);
    codec_.reset(codec.release());
}

// static
unsigned int VideoDecoderVPX::threads(proto::VideoEncoding encoding)
{
    // VP8's decoder threads wait for each other's rows by spinning: with its two threads on one
    // core that another busy thread wanted, a 1080p picture took 400 ms, and the client's loop
    // that decodes missed its keep-alives. One thread takes 30-40 ms for a picture of new detail
    // everywhere (two on free cores 20) and 65-75 ms on that shared core. VP9's threads wait on a
    // condition.
    return (encoding == proto::VIDEO_ENCODING_VP8) ? 1 : 2;
}

VideoDecoderVPX::~VideoDecoderVPX()
{
    LOG(INFO) << "Dtor";
}

bool VideoDecoderVPX::decode(const proto::VideoPacket& packet, Frame* frame)
{
    if (!codec_ || !frame)
        return false;

    const std::string& data = packet.data();

    // A key picture states its size: one that does not fit the frame is refused before libvpx
    // allocates for whatever size the host wrote there.
    vpx_codec_stream_info_t info;
    info.sz = sizeof(info);
    if (vpx_codec_peek_stream_info(codec_->iface,
                                   reinterpret_cast<const uint8_t*>(data.data()),
                                   static_cast<unsigned int>(data.size()),
                                   &info) == VPX_CODEC_OK &&
        info.is_kf &&
        (static_cast<int64_t>(info.w) != frame->size().width() ||
         static_cast<int64_t>(info.h) != frame->size().height()))
    {
        LOG(WARNING) << "Size of the encoded frame doesn't match size in the header";
        return false;
    }

    const vpx_codec_err_t ret = vpx_codec_decode(
        codec_.get(), reinterpret_cast<const uint8_t*>(data.data()),
        static_cast<unsigned int>(data.size()), nullptr, 0);
    if (ret != VPX_CODEC_OK)
    {
        LOG(WARNING) << "Decoding failed: " << orNull(vpx_codec_error(codec_.get())) << "\n"
                     << "Details: " << orNull(vpx_codec_error_detail(codec_.get()));
        return false;
    }

    vpx_codec_iter_t iter = nullptr;
    vpx_image_t* image = vpx_codec_get_frame(codec_.get(), &iter);
    if (!image)
    {
        LOG(WARNING) << "No video frame decoded";
        return false;
    }

    if (static_cast<int64_t>(image->d_w) != frame->size().width() ||
        static_cast<int64_t>(image->d_h) != frame->size().height())
    {
        LOG(WARNING) << "Size of the encoded frame doesn't match size in the header";
        return false;
    }

    // The conversion writes 4-byte pixels; any other frame would be overrun.
    if (frame->format().bytesPerPixel() != 4 || !frame->frameData())
        return false;

    return convertImage(packet, image, frame);
}

} // namespace base
