/*
 * Turns ARGB desktop frames into VP8 packets with libyuv and libvpx. encode() compares the frame
 * size with the last one seen; on a change it stores the new size and rebuilds the I420 image and
 * the codec, which both read their dimensions from that stored size. It then converts the pixels
 * into the image, passes the image to libvpx and copies the first compressed frame into the
 * packet. A failed codec start makes encode() return false until a frame of another size arrives.
 */
#include "base/codec/webm_video_encoder.h"

#include "base/desktop/frame.h"
#include "base/logging.h"

#include <libyuv/convert.h>
#include <vpx/vp8cx.h>

#include <cstring>
#include <thread>

namespace base {

namespace {

// Microseconds: the time base of the codec.
constexpr unsigned long kFrameDuration = 80000;

// Rounds up to a multiple of 16: 17 gives 32, while 16 stays 16 because 1 is subtracted before the
// low four bits are cleared.
int alignedSize(int value)
{
    return ((value - 1) & ~15) + 16;
}

} // namespace

void WebmVideoEncoder::CodecDeleter::operator()(vpx_codec_ctx_t* codec) const
{
    // Releases what libvpx allocated inside the context. The structure itself came from new, so it
    // still needs the delete, after this call has read it.
    vpx_codec_destroy(codec);
    delete codec;
}

WebmVideoEncoder::WebmVideoEncoder()
{
    LOG(INFO) << "Ctor";
    memset(&config_, 0, sizeof(config_));
}

WebmVideoEncoder::~WebmVideoEncoder()
{
    LOG(INFO) << "Dtor";
}

bool WebmVideoEncoder::encode(const Frame& frame, proto::VideoPacket* packet)
{
    packet->set_encoding(proto::VIDEO_ENCODING_VP8);

    if (frame.size() != last_size_)
    {
        LOG(INFO) << "Frame size changed from " << last_size_ << " to " << frame.size();

        last_size_ = frame.size();
        createImage();
        if (!createCodec())
        {
            LOG(WARNING) << "createCodec failed";
            return false;
        }

        proto::Rect* video_rect = packet->mutable_format()->mutable_video_rect();
        video_rect->set_width(last_size_.width());
        video_rect->set_height(last_size_.height());
    }

    // After a failed codec start the codec stays missing until the size changes again.
    if (!codec_)
        return false;

    libyuv::ARGBToI420(frame.frameData(), frame.stride(),
                       image_->planes[VPX_PLANE_Y], image_->stride[VPX_PLANE_Y],
                       image_->planes[VPX_PLANE_U], image_->stride[VPX_PLANE_U],
                       image_->planes[VPX_PLANE_V], image_->stride[VPX_PLANE_V],
                       last_size_.width(), last_size_.height());

    // The duration counts in units of g_timebase, so 80000 means 80 ms. The realtime deadline
    // favours speed over compression.
    const vpx_codec_err_t ret =
        vpx_codec_encode(codec_.get(), image_.get(), 0, kFrameDuration, 0, VPX_DL_REALTIME);
    if (ret != VPX_CODEC_OK)
    {
        LOG(WARNING) << "vpx_codec_encode failed";
        return false;
    }

    // A null iterator starts at the first output packet. The buffers belong to libvpx and are
    // reused by later encode calls, so set_data() has to copy the bytes now.
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(codec_.get(), &iter))
    {
        if (pkt->kind == VPX_CODEC_CX_FRAME_PKT)
        {
            packet->set_data(pkt->data.frame.buf, pkt->data.frame.sz);
            break;
        }
    }

    return true;
}

void WebmVideoEncoder::createImage()
{
    const int width = last_size_.width();
    const int height = last_size_.height();

    image_ = std::make_unique<vpx_image_t>();
    memset(image_.get(), 0, sizeof(vpx_image_t));

    image_->d_w = image_->w = static_cast<unsigned int>(width);
    image_->d_h = image_->h = static_cast<unsigned int>(height);
    image_->fmt = VPX_IMG_FMT_I420;
    image_->x_chroma_shift = 1;
    image_->y_chroma_shift = 1;

    // A 100x50 frame gets a Y stride of 112 with 64 rows, and a chroma stride of 64 (56 rounded
    // up) with 32 rows: 7168 + 2 * 2048 = 11264 bytes. Rounding also leaves room for the extra
    // chroma column or row of an odd size.
    const int y_stride = alignedSize(width);
    const int uv_stride = alignedSize(y_stride / 2);
    const int y_rows = alignedSize(height);
    const int uv_rows = y_rows / 2;

    const size_t y_size = static_cast<size_t>(y_stride) * static_cast<size_t>(y_rows);
    const size_t uv_size = static_cast<size_t>(uv_stride) * static_cast<size_t>(uv_rows);

    // This may move the storage, so the plane pointers must be taken afterwards. image_ only
    // borrows these bytes.
    image_buffer_.assign(y_size + 2 * uv_size, 128);

    image_->planes[VPX_PLANE_Y] = image_buffer_.data();
    image_->planes[VPX_PLANE_U] = image_buffer_.data() + y_size;
    image_->planes[VPX_PLANE_V] = image_buffer_.data() + y_size + uv_size;
    image_->stride[VPX_PLANE_Y] = y_stride;
    image_->stride[VPX_PLANE_U] = uv_stride;
    image_->stride[VPX_PLANE_V] = uv_stride;
}

bool WebmVideoEncoder::createCodec()
{
    // Destroys any previous codec before config_ is rewritten below.
    codec_.reset(new vpx_codec_ctx_t());

    vpx_codec_iface_t* algo = vpx_codec_vp8_cx();

    vpx_codec_err_t ret = vpx_codec_enc_config_default(algo, &config_, 0);
    if (ret != VPX_CODEC_OK)
    {
        LOG(WARNING) << "vpx_codec_enc_config_default failed";
        codec_.reset();
        return false;
    }

    // Half the hardware threads, rounded up: 8 gives 4 and 1 gives 1.
    config_.g_threads = (std::thread::hardware_concurrency() + 1) / 2;
    config_.g_profile = 2;
    config_.g_w = static_cast<unsigned int>(last_size_.width());
    config_.g_h = static_cast<unsigned int>(last_size_.height());
    config_.g_timebase.num = 1;
    config_.g_timebase.den = 1000000;
    config_.g_pass = VPX_RC_ONE_PASS;
    // No lookahead, so a frame's output does not wait for later frames.
    config_.g_lag_in_frames = 0;
    config_.rc_dropframe_thresh = 0;
    config_.rc_end_usage = VPX_CBR;
    config_.rc_target_bitrate = 1000;
    config_.rc_min_quantizer = 20;
    config_.rc_max_quantizer = 30;
    config_.rc_undershoot_pct = 100;
    config_.rc_overshoot_pct = 15;
    config_.kf_min_dist = 10000;
    config_.kf_max_dist = 10000;

    // The context keeps a pointer to config_, which must therefore outlive the codec.
    ret = vpx_codec_enc_init(codec_.get(), algo, &config_, 0);
    if (ret != VPX_CODEC_OK)
    {
        LOG(WARNING) << "vpx_codec_enc_init failed: " << ret;
        // A context that never started must not be destroyed by libvpx.
        delete codec_.release();
        return false;
    }

    // Controls need a started context. From here on a failure goes through reset(), so that
    // CodecDeleter shuts libvpx down too.
    ret = vpx_codec_control(codec_.get(), VP8E_SET_CPUUSED, 16);
    if (ret != VPX_CODEC_OK)
    {
        LOG(WARNING) << "vpx_codec_control(VP8E_SET_CPUUSED) failed: " << ret;
        codec_.reset();
        return false;
    }

    ret = vpx_codec_control(codec_.get(), VP8E_SET_SCREEN_CONTENT_MODE, 1);
    if (ret != VPX_CODEC_OK)
    {
        LOG(WARNING) << "vpx_codec_control(VP8E_SET_SCREEN_CONTENT_MODE) failed: " << ret;
        codec_.reset();
        return false;
    }

    ret = vpx_codec_control(codec_.get(), VP8E_SET_NOISE_SENSITIVITY, 0);
    if (ret != VPX_CODEC_OK)
    {
        LOG(WARNING) << "vpx_codec_control(VP8E_SET_NOISE_SENSITIVITY) failed";
        codec_.reset();
        return false;
    }

    return true;
}

} // namespace base
