#ifndef BASE_CODEC_VIDEO_ENCODER_VPX_H
#define BASE_CODEC_VIDEO_ENCODER_VPX_H

#include "base/codec/encode_speed_controller.h"
#include "base/codec/encoder_thread_budget.h"
#include "base/codec/video_encoder.h"
#include "base/memory/byte_array.h"

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <chrono>
#include <memory>

namespace base {

class Region;

// Lossy VP8 or VP9 stream. Only the changed parts of a frame are colour-converted, and the active
// map tells the codec which 16 x 16 blocks to encode. A new codec (and key picture) starts with
// the first frame and at every size change. The codec's threads follow the process's share of
// cores (EncoderThreadBudget) and its real-time speed the time frames take (EncodeSpeedController).
class VideoEncoderVPX final : public VideoEncoder
{
public:
    // |encoding| is VIDEO_ENCODING_VP8 or VIDEO_ENCODING_VP9.
    explicit VideoEncoderVPX(proto::VideoEncoding encoding);
    ~VideoEncoderVPX() final;

    VideoEncoderVPX(const VideoEncoderVPX&) = delete;
    VideoEncoderVPX& operator=(const VideoEncoderVPX&) = delete;

    bool encode(const Frame* frame, proto::VideoPacket* packet) final;

    // The speed the next frame is encoded at (VP8's cpu-used taken positive; VP9's step past its
    // fastest speed is that speed without the screen-content tools).
    int speed() const { return speed_controller_.speed(); }
    unsigned int threads() const { return config_.g_threads; }

    // Test seam: every later frame counts as taking |time| to encode; zero for the time it takes.
    void setEncodeTimeForTesting(std::chrono::microseconds time) { encode_time_for_testing_ = time; }

    // log2 of the VP8 token partitions for frames of |size|: from 1280 x 720 on, four, so that a
    // client decodes a large picture on several threads.
    static int vp8TokenPartitions(const Size& size);

    // Pixels of a frame one codec thread of |encoding| takes (see EncoderThreadBudget).
    static int64_t pixelsPerThread(proto::VideoEncoding encoding);

private:
    struct CodecDeleter
    {
        void operator()(vpx_codec_ctx_t* codec) const;
    };
    using ScopedVpxCodec = std::unique_ptr<vpx_codec_ctx_t, CodecDeleter>;

    void createImage(const Size& size);
    void createActiveMap(const Size& size);
    void createVp8Codec(const Size& size);
    void createVp9Codec(const Size& size);
    void applyCommonConfig(const Size& size);
    // VP8: follows a change of the thread budget; true when the codec was made anew.
    bool followThreadBudget(const Size& size);
    void applySpeed();
    // VP8: one token partition for a picture that changes in less than a sixteenth of its blocks,
    // those of its size (vp8TokenPartitions) for a larger change and a key picture.
    void applyTokenPartitions(bool is_key_frame);
    // VP9: the threads of the budget (EncoderThreadBudget) for a key picture; for another frame no
    // more than its active blocks need.
    void applyVp9Threads(bool is_key_frame);
    void prepareImageAndActiveMap(bool is_key_frame, const Frame* frame,
                                  proto::VideoPacket* packet);
    void setActiveMapFromRect(const Rect& rect);
    // The 16 x 16 blocks the active map marks for this frame.
    size_t activeBlocks() const;

    vpx_codec_enc_cfg_t config_;
    ScopedVpxCodec codec_;

    EncoderThreadBudget::Share budget_share_;
    EncodeSpeedController speed_controller_;
    // The speed the codec has; 0 before the first.
    int applied_speed_ = 0;
    // The speed last written to the log, which follows changes only (a new codec keeps it).
    int logged_speed_ = 0;
    // The VP8 token partitions last set; -1 before the first.
    int applied_partitions_ = -1;
    // The last frame's time as the speed controller counted it.
    std::chrono::microseconds last_frame_time_{ 0 };
    std::chrono::microseconds encode_time_for_testing_{ 0 };

    ByteArray active_map_buffer_;
    vpx_active_map_t active_map_;

    std::unique_ptr<vpx_image_t> image_;
    ByteArray image_buffer_;
};

} // namespace base

#endif // BASE_CODEC_VIDEO_ENCODER_VPX_H
