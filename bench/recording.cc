// Session recording of 60 s of a 1920x1080 desktop (typing, scrolling, a small video area) at the
// recording's 60 ms ticks: our VP8 re-encoding and WebM muxing against the bare libyuv and libvpx
// calls with the same configuration on the same frames, in alternating rounds of one run. Reports
// milliseconds per frame, the ratios to the bare calls and the bitrate the file reached against
// the 1000 kbit/s target.

#include "base/codec/webm_file_writer.h"
#include "base/codec/webm_video_encoder.h"
#include "base/desktop/frame_aligned.h"
#include "bench/bench_util.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Both encoders cycle through these frames by tick % 24, so the picture sequence repeats every 24
// * 60 ms = 1.44 s.
constexpr int kDistinctFrames = 24;
constexpr std::chrono::milliseconds kTick{ 60 };
constexpr int kTicks = 1000; // 60 s.
constexpr double kTargetKbps = 1000;

// Right and bottom are exclusive, and nothing is clipped, so the rectangle must lie inside the
// frame. Each row's address is looked up anew, so padding between rows does no harm.
void fill(base::Frame* frame, int left, int top, int right, int bottom, uint32_t argb)
{
    for (int y = top; y < bottom; ++y)
    {
        uint32_t* row = reinterpret_cast<uint32_t*>(frame->frameDataAtPos(left, y));
        std::fill(row, row + (right - left), argb);
    }
}

// A text page that is typed into and scrolled, and a video playing in a corner.
std::vector<std::unique_ptr<base::Frame>> makeDesktop()
{
    // The fixed seed gives the same glyph shapes in each process, which keeps results comparable
    // from run to run.
    std::mt19937 random(7);
    std::vector<uint32_t> glyphs(5000);
    for (uint32_t& glyph : glyphs)
        glyph = static_cast<uint32_t>(random());

    std::vector<std::unique_ptr<base::Frame>> frames;
    for (int i = 0; i < kDistinctFrames; ++i)
    {
        std::unique_ptr<base::Frame> frame =
            base::FrameAligned::create(base::Size(kWidth, kHeight), base::PixelFormat::ARGB());
        fill(frame.get(), 0, 0, kWidth, kHeight, 0xFFD8DCE0);
        fill(frame.get(), 0, 0, kWidth, 40, 0xFF2B5797);
        fill(frame.get(), 40, 60, 1400, 1040, 0xFFFFFFFF);

        // The page moves up one text line every eight frames: scroll is 0 for frames 0 to 7, 1 for
        // 8 to 15 and 2 for 16 to 23.
        const int scroll = i / 8;
        for (int line = 0; line < 54; ++line)
        {
            const int chars = line == 30 ? i * 5 : 150 - (line * 37) % 60;
            for (int c = 0; c < chars && c < 168; ++c)
            {
                // A text row takes 168 consecutive glyphs, so adding scroll to the line shows what
                // stood one row lower before. The index reaches 55 * 168 + 149 = 9389, hence the
                // wrap to the 5000 glyphs.
                const uint32_t shape = glyphs[((line + scroll) * 168 + c) % glyphs.size()];
                for (int y = 0; y < 14; ++y)
                {
                    for (int x = 0; x < 6; ++x)
                    {
                        // The 6x14 cell has more pixels than the shape has bits, so bits are
                        // reused: x = 5, y = 13 gives 44 % 32 = bit 12. The modulo also keeps the
                        // shift below 32, past which it would be undefined.
                        if ((shape >> ((x + y * 3) % 32)) & 1)
                        {
                            const uint32_t ink = 0xFF202020;
                            memcpy(frame->frameDataAtPos(44 + c * 8 + x, 64 + line * 18 + y), &ink, 4);
                        }
                    }
                }
            }
        }

        // Seeded by frame number, so the noise differs between frames yet is the same in each run.
        // It changes just the two lowest bits of blue.
        std::mt19937 noise(100 + static_cast<uint32_t>(i));
        for (int y = 700; y < 880; ++y)
        {
            for (int x = 1500; x < 1820; ++x)
            {
                // A moving picture with a little sensor noise.
                const uint32_t pixel = 0xFF000000 | ((x * 3 + i * 9) & 0xFF) << 16 |
                                       ((y * 2 + i * 5) & 0xFF) << 8 | (((x + y + i * 4) & 0xFF) ^ (noise() & 0x3));
                memcpy(frame->frameDataAtPos(x, y), &pixel, 4);
            }
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

const std::vector<std::unique_ptr<base::Frame>>& desktop()
{
    // Built on the first call and deliberately never deleted, so both encoders read the same
    // pixels and no destructor runs at exit.
    static const auto* frames = new std::vector<std::unique_ptr<base::Frame>>(makeDesktop());
    return *frames;
}

// Our path: WebmVideoEncoder into a WebmFileWriter, one recording for the whole run.
class Recorder
{
public:
    Recorder()
    {
        // mkdtemp writes the generated name into this array, so it has to be writable; folder_
        // keeps its own copy of the path.
        char folder_template[] = "/tmp/orvel-recording-bench-XXXXXX";
        folder_ = mkdtemp(folder_template);
        writer_ = std::make_unique<base::WebmFileWriter>(folder_, u"bench");
        // Time comes from now_, which ticks() moves on by 60 ms a frame, so the writer sees
        // recording time however fast the encoding runs. The lambda holds this, so the recorder
        // must stay in place while the writer lives.
        writer_->setClockForTesting([this]() { return now_; });
    }

    ~Recorder()
    {
        // The writer goes first, so that its destructor does not run after its folder has been
        // deleted.
        writer_.reset();
        std::filesystem::remove_all(folder_);
    }

    // The tick count carries on between calls: after a round of 166 ticks the next one starts at
    // frame 166 % 24 = 22.
    void ticks(int count)
    {
        const auto& frames = desktop();
        for (int i = 0; i < count; ++i, ++tick_)
        {
            proto::VideoPacket packet;
            if (encoder_.encode(*frames[static_cast<size_t>(tick_ % kDistinctFrames)], &packet))
                writer_->addVideoPacket(packet);
            // The clock moves on even when encode() returned false and nothing was written, so
            // later packets keep their place in time.
            now_ += kTick;
        }
    }

    // Closes the file; its size in bytes, or 0 after a failure.
    uint64_t finish()
    {
        // Closed before the sizes are read, so that they cover the finished files.
        writer_->close();
        if (writer_->isFailed() || writer_->files().empty())
            return 0;
        uint64_t bytes = 0;
        for (const auto& file : writer_->files())
            bytes += std::filesystem::file_size(file);
        return bytes;
    }

private:
    std::filesystem::path folder_;
    base::WebmFileWriter::Clock::time_point now_ = base::WebmFileWriter::Clock::now();
    base::WebmVideoEncoder encoder_;
    std::unique_ptr<base::WebmFileWriter> writer_;
    int tick_ = 0;
};

// The same conversion and codec calls with the same configuration, no wrapper and no file.
class BareEncoder
{
public:
    // Room for a luma plane and two chroma planes of half the rows each: 1920 * 1088 + 2 * 960 *
    // 544 = 3133440 bytes.
    BareEncoder()
        : buffer_(static_cast<size_t>(kYStride) * kRows + 2 * static_cast<size_t>(kUvStride) * kRows / 2)
    {
        vpx_img_wrap(&image_, VPX_IMG_FMT_I420, kWidth, kHeight, 1, buffer_.data());
        // Planes and strides are set by hand so that chroma starts after the 1088 padded rows, not
        // after the 1080 visible ones: U at byte 2088960, V at 2611200.
        image_.planes[VPX_PLANE_Y] = buffer_.data();
        image_.planes[VPX_PLANE_U] = buffer_.data() + static_cast<size_t>(kYStride) * kRows;
        image_.planes[VPX_PLANE_V] = image_.planes[VPX_PLANE_U] + static_cast<size_t>(kUvStride) * kRows / 2;
        image_.stride[VPX_PLANE_Y] = kYStride;
        image_.stride[VPX_PLANE_U] = kUvStride;
        image_.stride[VPX_PLANE_V] = kUvStride;

        vpx_codec_enc_cfg_t config;
        vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0);
        config.g_threads = (std::thread::hardware_concurrency() + 1) / 2;
        config.g_profile = 2;
        config.g_w = kWidth;
        config.g_h = kHeight;
        // Times are in microseconds, so the duration of 80000 passed with each frame means 80 ms.
        config.g_timebase = { 1, 1000000 };
        config.g_pass = VPX_RC_ONE_PASS;
        // Without lookahead a frame's packet is ready right after its encode call, and no frames
        // are left to flush at the end.
        config.g_lag_in_frames = 0;
        // No frame is dropped to save bits. With the quantizer also held between 20 and 30, the
        // bitrate can miss its target, which is why the reached rate is reported.
        config.rc_dropframe_thresh = 0;
        config.rc_end_usage = VPX_CBR;
        config.rc_target_bitrate = 1000;
        config.rc_min_quantizer = 20;
        config.rc_max_quantizer = 30;
        config.rc_undershoot_pct = 100;
        config.rc_overshoot_pct = 15;
        // Longer than the 996 ticks of a run, so no further key frame falls due by distance after
        // the first.
        config.kf_min_dist = 10000;
        config.kf_max_dist = 10000;

        vpx_codec_enc_init(&codec_, vpx_codec_vp8_cx(), &config, 0);
        // Controls act on an initialized codec, so they have to follow the init call.
        vpx_codec_control(&codec_, VP8E_SET_CPUUSED, 16);
        vpx_codec_control(&codec_, VP8E_SET_SCREEN_CONTENT_MODE, 1);
        vpx_codec_control(&codec_, VP8E_SET_NOISE_SENSITIVITY, 0);
    }

    ~BareEncoder() { vpx_codec_destroy(&codec_); }

    // Keeps its own tick count from 0; given the same counts as Recorder::ticks(), it encodes the
    // same frames in each round.
    void ticks(int count)
    {
        const auto& frames = desktop();
        for (int i = 0; i < count; ++i, ++tick_)
        {
            const base::Frame& frame = *frames[static_cast<size_t>(tick_ % kDistinctFrames)];
            libyuv::ARGBToI420(frame.frameData(), frame.stride(), image_.planes[VPX_PLANE_Y],
                               kYStride, image_.planes[VPX_PLANE_U], kUvStride,
                               image_.planes[VPX_PLANE_V], kUvStride, kWidth, kHeight);
            vpx_codec_encode(&codec_, &image_, 0, 80000, 0, VPX_DL_REALTIME);
            // A null iterator starts at the first packet of this encode call; the loop drains them
            // all before the next frame goes in.
            vpx_codec_iter_t iter = nullptr;
            while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_, &iter))
            {
                if (packet->kind == VPX_CODEC_CX_FRAME_PKT)
                    bytes += packet->data.frame.sz;
            }
        }
    }

    // Compressed frame data summed over all rounds, without any container overhead, unlike the
    // size from Recorder::finish().
    uint64_t bytes = 0;

private:
    // Strides and rows round up to a multiple of 16: 1920 and 960 stay as they are, 1080 rows
    // become 1088.
    static constexpr int kYStride = ((kWidth - 1) & ~15) + 16;
    static constexpr int kUvStride = ((kYStride / 2 - 1) & ~15) + 16;
    static constexpr int kRows = ((kHeight - 1) & ~15) + 16;

    // image_ points into this memory without owning it, so the vector must not be resized after
    // construction.
    std::vector<uint8_t> buffer_;
    vpx_image_t image_;
    vpx_codec_ctx_t codec_;
    int tick_ = 0;
};

// 60 s of recording in six rounds of 10 s, each followed by the same 10 s through the bare calls.
void BM_Recording(benchmark::State& state)
{
    constexpr int kRounds = 6;
    // Integer division: 1000 / 6 = 166 ticks, so a run covers 996 ticks or 59.76 s.
    constexpr int kRoundTicks = kTicks / kRounds;
    desktop(); // Made before anything is measured.

    for (auto _ : state)
    {
        Recorder recorder;
        BareEncoder bare;
        std::vector<double> ms_per_frame;
        std::vector<double> ratios;
        std::vector<double> cpu_ratios;

        for (int round = 0; round < kRounds; ++round)
        {
            // Running the two back to back lets a slow change in machine load or clock speed
            // affect both sides of a ratio.
            const bench::Cost ours = bench::measure([&]() { recorder.ticks(kRoundTicks); });
            const bench::Cost baseline = bench::measure([&]() { bare.ticks(kRoundTicks); });
            ms_per_frame.push_back(ours.wall * 1000 / kRoundTicks);
            // Our cost over the bare cost, so 1.2 means 20% more time and lower is better.
            ratios.push_back(ours.wall / baseline.wall);
            cpu_ratios.push_back(ours.cpu / baseline.cpu);
        }

        // Finished outside the measured rounds, so closing the file is not part of the times.
        const uint64_t bytes = recorder.finish();
        if (!bytes)
            state.SkipWithError("the recording failed");

        // Length of the recording, not time spent encoding. For example, 7470000 bytes over 59.76
        // s come to 1000 kbit/s.
        const double seconds = kRounds * kRoundTicks * std::chrono::duration<double>(kTick).count();
        state.counters["kbps"] = static_cast<double>(bytes) * 8 / 1000 / seconds;
        state.counters["kbps_of_target"] = state.counters["kbps"] / kTargetKbps;
        state.counters["bare_kbps"] = static_cast<double>(bare.bytes) * 8 / 1000 / seconds;
        bench::reportSpread(state, "ms_per_frame", ms_per_frame);
        bench::reportSpread(state, "vs_bare", ratios);
        bench::reportSpread(state, "vs_bare_cpu", cpu_ratios);
    }
}
// A single iteration already holds the whole recording and its rounds. Real time is used because
// the codec may work on several threads.
BENCHMARK(BM_Recording)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
