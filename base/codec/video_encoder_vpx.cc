#include "base/codec/video_encoder_vpx.h"

#include "base/desktop/frame.h"
#include "base/desktop/region.h"
#include "base/logging.h"

#include <libyuv/convert.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace base {

namespace {

// Time base units are microseconds.
constexpr int64_t kFrameDuration = 80000;

constexpr int kBlockSize = 16;

// VP8's speeds, each set as a fixed speed (a negative cpu-used), so that the codec does not also
// adapt on its own. Speed 4 finds a scrolled page's move (13 KB a frame for a 1080p editor); from
// 7 on the codec does not (120 KB) and takes longer. Speeds 1-3 code a typed line in 0.6 of the
// bytes but go over every block of the picture, active or not: 15-40 ms a 1080p frame against
// 6-9. Speeds past 12 were no faster on a whole screen of new detail.
constexpr int kVp8SlowestSpeed = 4;
constexpr int kVp8FastestSpeed = 12;
// From 10 on VP8 searches so little that a scrolled page of a bitmap font costs five to seven times
// the bytes of speed 4, and a whole screen of new detail is hardly quicker than at 9.
constexpr int kVp8CostlySpeed = 10;

// Pixels one codec thread takes within the frame interval. VP8's threads wait for each other's
// rows by spinning: on a busy computer a thread without a core of its own held the others up to
// 400 ms for a frame one thread encodes in 5, so a 1080p screen gets one thread and speed instead.
// VP9's threads wait on a condition; a 1080p frame of new detail everywhere takes about 75 ms of
// one core at its fastest speed, so it gets four threads.
constexpr int64_t kVp8PixelsPerThread = 1920 * 1080;
constexpr int64_t kVp9PixelsPerThread = 1920 * 1080 / 4;

// VP9's real-time speeds, and one step past the codec's fastest: that speed without the tools
// for screen content, which cost a third of the time of a frame with new detail everywhere
// (grain, photographs) and help only text and flat areas, whose frames are quick.
// Speed 6 is also the cheapest slow speed on a 1080p scroll or panning picture: 7 took half as
// much time again there, and 8 as much as 6 for twice the bytes or more.
constexpr int kVp9SlowestSpeed = 6;
constexpr int kVp9FastestCodecSpeed = 9;
constexpr int kVp9FastestSpeed = kVp9FastestCodecSpeed + 1;

int alignUp(int value, int alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

int roundToEven(int value)
{
    return value & ~1;
}

// The processor time the calling thread has used.
std::chrono::microseconds threadCpuTime()
{
    timespec time;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time) != 0)
        return std::chrono::microseconds(0);
    return std::chrono::seconds(time.tv_sec) +
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(time.tv_nsec));
}

// log2 of VP9's tile columns for |threads|: two columns from two threads on, whose rows the
// threads share. Four columns were a little quicker on a 1080p frame of grain but took a tenth
// more of the threads' time, and cost typing and a video area about 1 % more bytes.
int vp9TileColumns(unsigned int threads)
{
    return threads >= 2 ? 1 : 0;
}

} // namespace

void VideoEncoderVPX::CodecDeleter::operator()(vpx_codec_ctx_t* codec) const
{
    vpx_codec_destroy(codec);
    delete codec;
}

VideoEncoderVPX::VideoEncoderVPX(proto::VideoEncoding encoding)
    : VideoEncoder(encoding),
      speed_controller_(encoding == proto::VIDEO_ENCODING_VP8 ? kVp8SlowestSpeed : kVp9SlowestSpeed,
                        encoding == proto::VIDEO_ENCODING_VP8 ? kVp8FastestSpeed : kVp9FastestSpeed,
                        encoding == proto::VIDEO_ENCODING_VP8 ? kVp8CostlySpeed : kVp9FastestSpeed)
{
    DCHECK(encoding == proto::VIDEO_ENCODING_VP8 || encoding == proto::VIDEO_ENCODING_VP9);

    memset(&config_, 0, sizeof(config_));
    memset(&active_map_, 0, sizeof(active_map_));
}

VideoEncoderVPX::~VideoEncoderVPX() = default;

bool VideoEncoderVPX::encode(const Frame* frame, proto::VideoPacket* packet)
{
    DCHECK_EQ(frame->format().bytesPerPixel(), 4);

    fillPacketInfo(frame, packet);

    bool is_key_frame = false;

    if (packet->has_format())
    {
        const Size& size = frame->size();

        createImage(size);
        createActiveMap(size);

        if (encoding() == proto::VIDEO_ENCODING_VP8)
            createVp8Codec(size);
        else
            createVp9Codec(size);

        is_key_frame = true;
    }
    else if (followThreadBudget(frame->size()))
    {
        is_key_frame = true;
    }

    applySpeed();
    prepareImageAndActiveMap(is_key_frame, frame, packet);
    if (encoding() == proto::VIDEO_ENCODING_VP8)
        applyTokenPartitions(is_key_frame);
    else
        applyVp9Threads(is_key_frame);

    vpx_codec_err_t ret = vpx_codec_control(codec_.get(), VP8E_SET_ACTIVEMAP, &active_map_);
    if (ret != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_control(VP8E_SET_ACTIVEMAP) failed";

    const auto start = std::chrono::steady_clock::now();
    const std::chrono::microseconds cpu_start = threadCpuTime();
    ret = vpx_codec_encode(codec_.get(), image_.get(), 0, kFrameDuration, 0, VPX_DL_REALTIME);
    if (ret != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_encode failed";

    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(codec_.get(), &iter))
    {
        if (pkt->kind != VPX_CODEC_CX_FRAME_PKT)
            continue;

        packet->set_data(pkt->data.frame.buf, pkt->data.frame.sz);
        break;
    }

    // A key picture codes every block anew and says nothing about the frames that follow.
    if (!is_key_frame)
    {
        std::chrono::microseconds time = encode_time_for_testing_;
        if (!time.count())
        {
            time = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start);
            // One codec thread: what the frame cost it, without the time other programs held the
            // core. On a busy computer that time made a scrolled page's frames look slow, and the
            // faster speeds it led to code the page anew, which costs more.
            const std::chrono::microseconds cpu = threadCpuTime() - cpu_start;
            if (config_.g_threads == 1 && cpu.count() > 0)
                time = std::min(time, cpu);
        }
        // When encoders outnumber the cores, a frame has only its encoder's part of the pace: it
        // counts as that much longer, so that each encoder speeds up instead of all falling
        // behind together.
        last_frame_time_ = std::chrono::microseconds(static_cast<int64_t>(
            static_cast<double>(time.count()) / EncoderThreadBudget::coreShare()));
        speed_controller_.onFrameEncoded(last_frame_time_, packet->data().size());
    }

    // Whatever the codec returned (possibly nothing) still carries the dirty rectangles.
    return true;
}

// static
int VideoEncoderVPX::vp8TokenPartitions(const Size& size)
{
    return (static_cast<int64_t>(size.width()) * size.height() >= 1280 * 720)
        ? VP8_FOUR_TOKENPARTITION : VP8_ONE_TOKENPARTITION;
}

// static
int64_t VideoEncoderVPX::pixelsPerThread(proto::VideoEncoding encoding)
{
    return (encoding == proto::VIDEO_ENCODING_VP8) ? kVp8PixelsPerThread : kVp9PixelsPerThread;
}

bool VideoEncoderVPX::followThreadBudget(const Size& size)
{
    // VP9 takes its threads frame by frame (applyVp9Threads); VP8 starts them with the codec only.
    if (encoding() != proto::VIDEO_ENCODING_VP8 ||
        EncoderThreadBudget::threads(size, pixelsPerThread(encoding())) == config_.g_threads)
    {
        return false;
    }
    createVp8Codec(size);
    return true;
}

void VideoEncoderVPX::applyVp9Threads(bool is_key_frame)
{
    // The threads the blocks to code need, within the budget of the whole picture: a video area
    // or a typed line takes one, whose frames the other threads only made dearer (a 640 x 360
    // area cost a fifth more CPU on four threads than on one).
    const Size size(static_cast<int>(image_->w), static_cast<int>(image_->h));
    unsigned int threads = EncoderThreadBudget::threads(size, pixelsPerThread(encoding()));
    if (!is_key_frame)
    {
        const int64_t active = static_cast<int64_t>(activeBlocks());
        const int64_t per_thread = pixelsPerThread(encoding()) / (kBlockSize * kBlockSize);
        const int64_t needed = std::max<int64_t>((active + per_thread - 1) / per_thread, 1);
        threads = std::min(threads, static_cast<unsigned int>(needed));
    }
    if (threads == config_.g_threads)
        return;
    config_.g_threads = threads;
    if (vpx_codec_enc_config_set(codec_.get(), &config_) != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_enc_config_set failed";
    if (vpx_codec_control(codec_.get(), VP9E_SET_TILE_COLUMNS, vp9TileColumns(threads)) != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_control(VP9E_SET_TILE_COLUMNS) failed";
}

void VideoEncoderVPX::applySpeed()
{
    const int speed = speed_controller_.speed();
    if (speed == applied_speed_)
        return;

    if (speed != logged_speed_)
    {
        const char* name = (encoding() == proto::VIDEO_ENCODING_VP8) ? "VP8" : "VP9";
        if (logged_speed_)
        {
            LOG(INFO) << name << " speed " << speed << " (was " << logged_speed_ << ", last frame "
                      << last_frame_time_.count() / 1000 << " ms)";
        }
        else
        {
            LOG(INFO) << name << " speed " << speed << " at start";
        }
        logged_speed_ = speed;
    }

    const int cpu_used = (encoding() == proto::VIDEO_ENCODING_VP8)
        ? -speed : std::min(speed, kVp9FastestCodecSpeed);
    if (vpx_codec_control(codec_.get(), VP8E_SET_CPUUSED, cpu_used) != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_control(VP8E_SET_CPUUSED) failed";

    if (encoding() == proto::VIDEO_ENCODING_VP9)
    {
        const bool screen = speed <= kVp9FastestCodecSpeed;
        if (applied_speed_ == 0 || screen != (applied_speed_ <= kVp9FastestCodecSpeed))
        {
            const int content = screen ? VP9E_CONTENT_SCREEN : VP9E_CONTENT_DEFAULT;
            if (vpx_codec_control(codec_.get(), VP9E_SET_TUNE_CONTENT, content) != VPX_CODEC_OK)
                LOG(WARNING) << "vpx_codec_control(VP9E_SET_TUNE_CONTENT) failed";
        }
    }
    applied_speed_ = speed;
}

void VideoEncoderVPX::applyTokenPartitions(bool is_key_frame)
{
    // A client's VP8 decoder uses its threads only for a picture in several partitions, and then
    // they wait for each other's rows by spinning: for a small change that took a 1080p picture
    // 30-60 ms instead of 1-2 on a computer with other work.
    const size_t blocks = active_map_buffer_.size();
    const int partitions = (is_key_frame || activeBlocks() * 16 >= blocks)
        ? vp8TokenPartitions(Size(static_cast<int>(image_->w), static_cast<int>(image_->h)))
        : VP8_ONE_TOKENPARTITION;
    // A new codec, which comes with a key picture, has the partitions of its size.
    if (partitions == applied_partitions_ && !is_key_frame)
        return;
    if (vpx_codec_control(codec_.get(), VP8E_SET_TOKEN_PARTITIONS, partitions) != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_control(VP8E_SET_TOKEN_PARTITIONS) failed";
    applied_partitions_ = partitions;
}

void VideoEncoderVPX::createImage(const Size& size)
{
    image_ = std::make_unique<vpx_image_t>();
    memset(image_.get(), 0, sizeof(vpx_image_t));

    // The YV12 code is what the codec expects here; the planes still hold U before V.
    image_->fmt = VPX_IMG_FMT_YV12;
    image_->bit_depth = 8;
    image_->w = static_cast<unsigned int>(size.width());
    image_->h = static_cast<unsigned int>(size.height());
    image_->d_w = image_->w;
    image_->d_h = image_->h;
    image_->x_chroma_shift = 1;
    image_->y_chroma_shift = 1;
    image_->bps = 12;

    const int y_stride = alignUp(size.width(), 16);
    const int uv_stride = alignUp(y_stride / 2, 16);
    const int y_rows = alignUp(size.height(), 16);
    const int uv_rows = y_rows / 2;

    const size_t y_size = static_cast<size_t>(y_stride) * y_rows;
    const size_t uv_size = static_cast<size_t>(uv_stride) * uv_rows;

    image_buffer_.assign(y_size + 2 * uv_size, 128);

    image_->planes[VPX_PLANE_Y] = image_buffer_.data();
    image_->planes[VPX_PLANE_U] = image_->planes[VPX_PLANE_Y] + y_size;
    image_->planes[VPX_PLANE_V] = image_->planes[VPX_PLANE_U] + uv_size;
    image_->stride[VPX_PLANE_Y] = y_stride;
    image_->stride[VPX_PLANE_U] = uv_stride;
    image_->stride[VPX_PLANE_V] = uv_stride;
}

void VideoEncoderVPX::createActiveMap(const Size& size)
{
    active_map_.cols = static_cast<unsigned int>((size.width() + kBlockSize - 1) / kBlockSize);
    active_map_.rows = static_cast<unsigned int>((size.height() + kBlockSize - 1) / kBlockSize);

    active_map_buffer_.assign(static_cast<size_t>(active_map_.cols) * active_map_.rows, 0);
    active_map_.active_map = active_map_buffer_.data();
}

void VideoEncoderVPX::applyCommonConfig(const Size& size)
{
    config_.g_threads = EncoderThreadBudget::threads(size, pixelsPerThread(encoding()));
    config_.g_w = static_cast<unsigned int>(size.width());
    config_.g_h = static_cast<unsigned int>(size.height());
    config_.g_timebase.num = 1;
    config_.g_timebase.den = 1000000;
    config_.g_pass = VPX_RC_ONE_PASS;
    config_.g_lag_in_frames = 0;
    config_.kf_min_dist = 10000;
    config_.kf_max_dist = 10000;
    config_.rc_dropframe_thresh = 0;
    config_.rc_end_usage = VPX_VBR;
    config_.rc_undershoot_pct = 100;
    config_.rc_overshoot_pct = 15;
}

void VideoEncoderVPX::createVp8Codec(const Size& size)
{
    codec_.reset(new vpx_codec_ctx_t());

    vpx_codec_iface_t* algo = vpx_codec_vp8_cx();

    if (vpx_codec_enc_config_default(algo, &config_, 0) != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_enc_config_default failed";

    applyCommonConfig(size);

    config_.g_profile = 2;
    // Text and small changes, far below the bit rate, take the lowest quantizer. At 26 a typed
    // line of a terminal costs 0.95 of its bytes at 20, and dense dotted text still keeps the
    // 30 dB it does not keep at 28.
    config_.rc_min_quantizer = 26;
    config_.rc_max_quantizer = 30;
    config_.rc_target_bitrate = 1000;

    if (vpx_codec_enc_init(codec_.get(), algo, &config_, 0) != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_enc_init failed";

    applied_speed_ = 0;
    applySpeed();

    if (vpx_codec_control(codec_.get(), VP8E_SET_TOKEN_PARTITIONS, vp8TokenPartitions(size)) !=
        VPX_CODEC_OK)
    {
        LOG(WARNING) << "vpx_codec_control(VP8E_SET_TOKEN_PARTITIONS) failed";
    }

    // At this bit rate the screen-content mode only stops the codec leaning to blocks that stay
    // where they were, and most of a typed line's blocks partly do: with it a line costs 4 % more.
    if (vpx_codec_control(codec_.get(), VP8E_SET_SCREEN_CONTENT_MODE, 0) != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_control(VP8E_SET_SCREEN_CONTENT_MODE) failed";

    if (vpx_codec_control(codec_.get(), VP8E_SET_NOISE_SENSITIVITY, 0) != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_control(VP8E_SET_NOISE_SENSITIVITY) failed";
}

void VideoEncoderVPX::createVp9Codec(const Size& size)
{
    codec_.reset(new vpx_codec_ctx_t());

    vpx_codec_iface_t* algo = vpx_codec_vp9_cx();

    if (vpx_codec_enc_config_default(algo, &config_, 0) != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_enc_config_default failed";

    applyCommonConfig(size);

    config_.g_profile = 0;
    // Text and small changes, far below the bit rate, take the lowest quantizer: at 20 a typed
    // line cost 1.2 times its bytes at 32. With a sharper loop filter (below) dense dotted text
    // keeps at 32 the 30 dB it had at 28-30 with the cyclic refresh.
    config_.rc_min_quantizer = 32;
    config_.rc_max_quantizer = 32;
    config_.rc_target_bitrate = 1000;

    if (vpx_codec_enc_init(codec_.get(), algo, &config_, 0) != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_enc_init failed";

    applied_speed_ = 0;
    applySpeed();

    // Rows of a tile go to several threads too, so that threads beyond the tile columns help.
    if (vpx_codec_control(codec_.get(), VP9E_SET_ROW_MT, 1u) != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_control(VP9E_SET_ROW_MT) failed";

    if (vpx_codec_control(codec_.get(), VP9E_SET_TILE_COLUMNS, vp9TileColumns(config_.g_threads)) !=
        VPX_CODEC_OK)
    {
        LOG(WARNING) << "vpx_codec_control(VP9E_SET_TILE_COLUMNS) failed";
    }

    if (vpx_codec_control(codec_.get(), VP9E_SET_NOISE_SENSITIVITY, 0) != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_control(VP9E_SET_NOISE_SENSITIVITY) failed";

    // No cyclic refresh: it recodes blocks nobody changed (a frame with nothing active cost 540
    // bytes instead of 55, with a sharper loop filter 1.3 KB).
    if (vpx_codec_control(codec_.get(), VP9E_SET_AQ_MODE, 0) != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_control(VP9E_SET_AQ_MODE) failed";

    // The loop filter smooths less across glyph edges. Sharper still, text gained a little more
    // but a video area cost up to a fifth more bytes.
    if (vpx_codec_control(codec_.get(), VP8E_SET_SHARPNESS, 2u) != VPX_CODEC_OK)
        LOG(WARNING) << "vpx_codec_control(VP8E_SET_SHARPNESS) failed";
}

void VideoEncoderVPX::prepareImageAndActiveMap(bool is_key_frame, const Frame* frame,
                                               proto::VideoPacket* packet)
{
    const Rect image_rect = Rect::makeXYWH(0, 0, static_cast<int>(image_->w),
                                           static_cast<int>(image_->h));
    Region updated_region;

    if (is_key_frame)
    {
        updated_region.addRect(image_rect);
    }
    else
    {
        // A changed rectangle goes as it is, on even coordinates: a chroma sample covers 2 x 2
        // pixels. The codec codes the 16 x 16 blocks under it (the active map); the picture
        // around it is the one converted before, so the client takes only the rectangle.
        for (Region::Iterator it(frame->constUpdatedRegion()); !it.isAtEnd(); it.advance())
        {
            const Rect& rect = it.rect();

            const Rect even = Rect::makeLTRB(roundToEven(rect.left()), roundToEven(rect.top()),
                                             roundToEven(rect.right() + 1),
                                             roundToEven(rect.bottom() + 1));
            if (!even.isEmpty())
                updated_region.addRect(even);
        }

        updated_region.intersectWith(image_rect);
    }

    memset(active_map_.active_map, 0, static_cast<size_t>(active_map_.cols) * active_map_.rows);

    const int y_stride = image_->stride[VPX_PLANE_Y];
    const int uv_stride = image_->stride[VPX_PLANE_U];
    uint8_t* y_data = image_->planes[VPX_PLANE_Y];
    uint8_t* u_data = image_->planes[VPX_PLANE_U];
    uint8_t* v_data = image_->planes[VPX_PLANE_V];

    for (Region::Iterator it(updated_region); !it.isAtEnd(); it.advance())
    {
        const Rect& rect = it.rect();

        const int y_offset = y_stride * rect.y() + rect.x();
        const int uv_offset = (uv_stride * rect.y()) / 2 + rect.x() / 2;

        libyuv::ARGBToI420(frame->frameDataAtPos(rect.topLeft()), frame->stride(),
                           y_data + y_offset, y_stride,
                           u_data + uv_offset, uv_stride,
                           v_data + uv_offset, uv_stride,
                           rect.width(), rect.height());

        setActiveMapFromRect(rect);

        proto::Rect* dirty_rect = packet->add_dirty_rect();
        dirty_rect->set_x(rect.x());
        dirty_rect->set_y(rect.y());
        dirty_rect->set_width(rect.width());
        dirty_rect->set_height(rect.height());
    }
}

size_t VideoEncoderVPX::activeBlocks() const
{
    return active_map_buffer_.size() -
        static_cast<size_t>(std::count(active_map_buffer_.begin(), active_map_buffer_.end(), 0));
}

void VideoEncoderVPX::setActiveMapFromRect(const Rect& rect)
{
    const int left = rect.left() / kBlockSize;
    const int top = rect.top() / kBlockSize;
    const int right = (rect.right() - 1) / kBlockSize;
    const int bottom = (rect.bottom() - 1) / kBlockSize;

    uint8_t* map = active_map_.active_map + top * static_cast<int>(active_map_.cols);
    for (int y = top; y <= bottom; ++y)
    {
        for (int x = left; x <= right; ++x)
            map[x] = 1;

        map += active_map_.cols;
    }
}

} // namespace base
