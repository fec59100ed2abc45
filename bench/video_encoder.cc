// Video encoding on a fixed 1920x1080 screen-content sequence (typing, scrolling, a small video
// area, static frames): our encoders against the bare codec calls on the same frames. Each side
// keeps one warm encoder for the whole run and encodes the sequence over and over; the two sides
// alternate pass by pass, converting the pixels inside their timing. Counters: ms_per_frame and
// bare_ms_per_frame are process CPU (every codec thread) per frame, medians over the passes;
// vs_bare is the median over the passes of ours against the bare pass next to it (_min/_max),
// vs_bare_wall the same on the wall clock.

#include "base/codec/encoder_thread_budget.h"
#include "base/codec/pixel_translator.h"
#include "base/codec/video_encoder_vpx.h"
#include "base/codec/video_encoder_zstd.h"
#include "base/desktop/differ.h"
#include "base/desktop/frame_aligned.h"
#include "base/desktop/region.h"
#include "bench/bench_util.h"
#include "bench/screen_content.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>
#include <zstd.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = bench::kScreenWidth;
constexpr int kHeight = bench::kScreenHeight;
constexpr int kFrameCount = 16;

// A text editor page with a caret that types, a page that scrolls, and a video in a corner.
class Sequence
{
public:
    Sequence()
    {
        bench::ScreenState state;
        state.typed_line = 30;
        for (int i = 0; i < kFrameCount; ++i)
        {
            // Frames 0-5 type, 6-9 scroll, 10-15 stay (only the video moves, until frame 14).
            if (i < 6)
                state.typed += 7;
            else if (i < 10)
                state.scroll += 3;
            state.video_step = i < 14 ? i : -1;
            frames.push_back(bench::drawScreen(state));
        }
        bench::markChanges(frames);
    }

    std::vector<std::unique_ptr<base::Frame>> frames;
};

const Sequence& sequence()
{
    static const Sequence* instance = new Sequence();
    return *instance;
}

// Runs |ours| and |bare| (each encodes the whole sequence once and returns the bytes it produced)
// in alternating passes after one warm-up pass each, and reports the comparison.
template <typename Ours, typename Bare>
void comparePasses(benchmark::State& state, Ours&& ours, Bare&& bare)
{
    ours();
    bare();

    std::vector<double> ours_cpu;
    std::vector<double> bare_cpu;
    std::vector<double> ratios;
    std::vector<double> wall_ratios;
    size_t ours_bytes = 0;
    size_t bare_bytes = 0;

    for (auto _ : state)
    {
        const bench::Cost ours_cost = bench::measure([&]() { ours_bytes += ours(); });
        const bench::Cost bare_cost = bench::measure([&]() { bare_bytes += bare(); });
        ours_cpu.push_back(ours_cost.cpu * 1e3 / kFrameCount);
        bare_cpu.push_back(bare_cost.cpu * 1e3 / kFrameCount);
        ratios.push_back(ours_cost.cpu / bare_cost.cpu);
        wall_ratios.push_back(ours_cost.wall / bare_cost.wall);
    }

    const double frames = static_cast<double>(state.iterations()) * kFrameCount;
    state.counters["ms_per_frame"] = bench::median(ours_cpu);
    state.counters["bare_ms_per_frame"] = bench::median(bare_cpu);
    bench::reportSpread(state, "vs_bare", ratios);
    state.counters["vs_bare_wall"] = bench::median(wall_ratios);
    state.counters["bytes_per_frame"] = static_cast<double>(ours_bytes) / frames;
    state.counters["bare_bytes_per_frame"] = static_cast<double>(bare_bytes) / frames;
}

// One pass of our encoder over the sequence into the session's outgoing message, cleared before
// each frame; the bytes it produced.
size_t encodeSequence(base::VideoEncoder* encoder, proto::VideoPacket* packet)
{
    size_t bytes = 0;
    for (const auto& frame : sequence().frames)
    {
        packet->Clear();
        encoder->encode(frame.get(), packet);
        bytes += packet->data().size();
    }
    return bytes;
}

void BM_DifferUnchanged(benchmark::State& state)
{
    const base::Frame& frame = *sequence().frames[0];
    base::Differ differ(frame.size());
    base::Region region;

    for (auto _ : state)
    {
        differ.calcDirtyRegion(frame.frameData(), frame.frameData(), &region);
        benchmark::DoNotOptimize(region.isEmpty());
    }
}
BENCHMARK(BM_DifferUnchanged)->Unit(benchmark::kMillisecond);

void BM_DifferSequence(benchmark::State& state)
{
    const auto& frames = sequence().frames;
    base::Differ differ(frames[0]->size());
    base::Region region;

    for (auto _ : state)
    {
        for (int i = 1; i < kFrameCount; ++i)
            differ.calcDirtyRegion(frames[i - 1]->frameData(), frames[i]->frameData(), &region);
    }
    state.counters["s_per_frame"] = benchmark::Counter(
        kFrameCount - 1,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DifferSequence)->Unit(benchmark::kMillisecond);

// The codec alone, set up as our encoder sets it up: the same configuration, the changed
// rectangles (padded as ours pads them, worked out beforehand) converted to I420 into one picture
// and marked in the active map.
class BareVpx
{
public:
    explicit BareVpx(bool vp8)
    {
        const int padding = vp8 ? 3 : 8;
        const base::Rect image_rect = base::Rect::makeXYWH(0, 0, kWidth, kHeight);
        for (size_t i = 0; i < sequence().frames.size(); ++i)
        {
            const base::Frame& frame = *sequence().frames[i];
            base::Region region;
            for (base::Region::Iterator it(frame.constUpdatedRegion()); !it.isAtEnd(); it.advance())
            {
                const base::Rect r = it.rect();
                region.addRect(base::Rect::makeLTRB((r.left() - padding) & ~1,
                                                    (r.top() - padding) & ~1,
                                                    (r.right() + padding + 1) & ~1,
                                                    (r.bottom() + padding + 1) & ~1));
            }
            region.intersectWith(image_rect);
            // The iterator points into the region, which must outlive it.
            const base::Region encoded = i == 0 ? base::Region(image_rect) : region;
            std::vector<base::Rect> rects;
            for (base::Region::Iterator it(encoded); !it.isAtEnd(); it.advance())
                rects.push_back(it.rect());
            rects_.push_back(std::move(rects));
        }

        buffer_.assign(static_cast<size_t>(kYStride) * kRows + 2 * kUvStride * kRows / 2, 128);
        map_.resize(static_cast<size_t>(kCols16) * kRows16);

        vpx_codec_iface_t* iface = vp8 ? vpx_codec_vp8_cx() : vpx_codec_vp9_cx();
        vpx_codec_enc_cfg_t config;
        vpx_codec_enc_config_default(iface, &config, 0);
        // The thread count our encoder takes when it is the only one.
        config.g_threads = base::EncoderThreadBudget::threads(
            base::Size(kWidth, kHeight),
            base::VideoEncoderVPX::pixelsPerThread(vp8 ? proto::VIDEO_ENCODING_VP8
                                                       : proto::VIDEO_ENCODING_VP9));
        config.g_w = kWidth;
        config.g_h = kHeight;
        config.g_timebase = { 1, 1000000 };
        config.g_pass = VPX_RC_ONE_PASS;
        config.g_lag_in_frames = 0;
        config.kf_min_dist = config.kf_max_dist = 10000;
        config.rc_dropframe_thresh = 0;
        config.rc_end_usage = VPX_VBR;
        config.rc_undershoot_pct = 100;
        config.rc_overshoot_pct = 15;
        config.g_profile = vp8 ? 2 : 0;
        config.rc_min_quantizer = vp8 ? 20 : 28;
        config.rc_max_quantizer = 30;
        config.rc_target_bitrate = 1000;

        vpx_codec_enc_init(&codec_, iface, &config, 0);
        if (vp8)
        {
            vpx_codec_control(&codec_, VP8E_SET_CPUUSED, -4);
            vpx_codec_control(&codec_, VP8E_SET_SCREEN_CONTENT_MODE, 1);
            vpx_codec_control(&codec_, VP8E_SET_NOISE_SENSITIVITY, 0);
        }
        else
        {
            vpx_codec_control(&codec_, VP8E_SET_CPUUSED, 6);
            vpx_codec_control(&codec_, VP9E_SET_TUNE_CONTENT, VP9E_CONTENT_SCREEN);
            vpx_codec_control(&codec_, VP9E_SET_NOISE_SENSITIVITY, 0);
            vpx_codec_control(&codec_, VP9E_SET_AQ_MODE, 3);
        }

        image_.fmt = VPX_IMG_FMT_YV12;
        image_.bit_depth = 8;
        image_.w = image_.d_w = kWidth;
        image_.h = image_.d_h = kHeight;
        image_.x_chroma_shift = image_.y_chroma_shift = 1;
        image_.bps = 12;
        image_.planes[0] = buffer_.data();
        image_.planes[1] = image_.planes[0] + static_cast<size_t>(kYStride) * kRows;
        image_.planes[2] = image_.planes[1] + static_cast<size_t>(kUvStride) * kRows / 2;
        image_.stride[0] = kYStride;
        image_.stride[1] = image_.stride[2] = kUvStride;
    }

    ~BareVpx() { vpx_codec_destroy(&codec_); }

    size_t encodeSequence()
    {
        size_t bytes = 0;
        for (size_t i = 0; i < rects_.size(); ++i)
        {
            const base::Frame& frame = *sequence().frames[i];
            std::fill(map_.begin(), map_.end(), 0);
            for (const base::Rect& r : rects_[i])
            {
                libyuv::ARGBToI420(frame.frameDataAtPos(r.topLeft()), frame.stride(),
                                   image_.planes[0] + kYStride * r.y() + r.x(), kYStride,
                                   image_.planes[1] + kUvStride * r.y() / 2 + r.x() / 2, kUvStride,
                                   image_.planes[2] + kUvStride * r.y() / 2 + r.x() / 2, kUvStride,
                                   r.width(), r.height());
                for (int by = r.top() / 16; by <= (r.bottom() - 1) / 16; ++by)
                    for (int bx = r.left() / 16; bx <= (r.right() - 1) / 16; ++bx)
                        map_[static_cast<size_t>(by) * kCols16 + bx] = 1;
            }

            vpx_active_map_t map = { map_.data(), static_cast<unsigned>(kRows16),
                                     static_cast<unsigned>(kCols16) };
            vpx_codec_control(&codec_, VP8E_SET_ACTIVEMAP, &map);
            vpx_codec_encode(&codec_, &image_, 0, 80000, 0, VPX_DL_REALTIME);

            vpx_codec_iter_t iter = nullptr;
            while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec_, &iter))
            {
                if (pkt->kind == VPX_CODEC_CX_FRAME_PKT)
                {
                    bytes += pkt->data.frame.sz;
                    break;
                }
            }
        }
        return bytes;
    }

private:
    static constexpr int kYStride = (kWidth + 15) & ~15;
    static constexpr int kUvStride = ((kYStride / 2) + 15) & ~15;
    static constexpr int kRows = (kHeight + 15) & ~15;
    static constexpr int kCols16 = (kWidth + 15) / 16;
    static constexpr int kRows16 = (kHeight + 15) / 16;

    std::vector<std::vector<base::Rect>> rects_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> map_;
    vpx_codec_ctx_t codec_;
    vpx_image_t image_ = {};
};

void BM_EncoderVPX(benchmark::State& state)
{
    const auto encoding = static_cast<proto::VideoEncoding>(state.range(0));
    base::VideoEncoderVPX encoder(encoding);
    BareVpx bare(encoding == proto::VIDEO_ENCODING_VP8);
    // The session's outgoing message, cleared before each frame: its data keeps its capacity.
    proto::VideoPacket packet;

    comparePasses(
        state,
        [&]() { return encodeSequence(&encoder, &packet); },
        [&]() { return bare.encodeSequence(); });
}
BENCHMARK(BM_EncoderVPX)->Arg(proto::VIDEO_ENCODING_VP8)->Arg(proto::VIDEO_ENCODING_VP9)
    ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

base::PixelFormat formatForBits(int64_t bits)
{
    switch (bits)
    {
        case 8: return base::PixelFormat::RGB332();
        case 16: return base::PixelFormat::RGB565();
        default: return base::PixelFormat::ARGB();
    }
}

// The codec alone: the changed rectangles packed one after another in the target format (a copy
// of the rows for 32 bits, our translator for the others), then one ZSTD_compressCCtx with a
// reused context and output buffer.
class BareZstd
{
public:
    BareZstd(int level, const base::PixelFormat& format)
        : level_(level),
          format_(format),
          translator_(base::PixelTranslator::create(base::PixelFormat::ARGB(), format)),
          context_(ZSTD_createCCtx())
    {
        input_.resize(static_cast<size_t>(kWidth) * kHeight * 4);
        output_.resize(ZSTD_compressBound(input_.size()));
    }

    ~BareZstd() { ZSTD_freeCCtx(context_); }

    size_t encodeSequence()
    {
        const int bytes_per_pixel = format_.bytesPerPixel();
        size_t bytes = 0;
        for (const auto& frame : sequence().frames)
        {
            uint8_t* pos = input_.data();
            for (base::Region::Iterator it(frame->constUpdatedRegion()); !it.isAtEnd();
                 it.advance())
            {
                const base::Rect r = it.rect();
                const int stride = r.width() * bytes_per_pixel;
                if (bytes_per_pixel == 4)
                {
                    const uint8_t* source = frame->frameDataAtPos(r.topLeft());
                    for (int y = 0; y < r.height(); ++y, source += frame->stride(), pos += stride)
                        memcpy(pos, source, static_cast<size_t>(stride));
                }
                else
                {
                    translator_->translate(frame->frameDataAtPos(r.topLeft()), frame->stride(),
                                           pos, stride, r.width(), r.height());
                    pos += static_cast<size_t>(stride) * r.height();
                }
            }
            bytes += ZSTD_compressCCtx(context_, output_.data(), output_.size(), input_.data(),
                                       static_cast<size_t>(pos - input_.data()), level_);
        }
        return bytes;
    }

private:
    const int level_;
    const base::PixelFormat format_;
    std::unique_ptr<base::PixelTranslator> translator_;
    ZSTD_CCtx* context_;
    std::vector<uint8_t> input_;
    std::vector<uint8_t> output_;
};

// One encoder for the whole run, as a client session keeps it.
void BM_EncoderZstd(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const base::PixelFormat format = formatForBits(state.range(1));
    std::unique_ptr<base::VideoEncoderZstd> encoder = base::VideoEncoderZstd::create(format, level);
    BareZstd bare(level, format);
    // The session's outgoing message, cleared before each frame: its data keeps its capacity, so
    // a frame costs no allocation (a fresh multi-megabyte string per frame costs its page faults,
    // about a quarter of the encoding time of a level-1 frame on this machine).
    proto::VideoPacket packet;

    comparePasses(
        state,
        [&]() { return encodeSequence(encoder.get(), &packet); },
        [&]() { return bare.encodeSequence(); });
}

// A whole screen of new detail in every frame (grain over a moving gradient): each frame is
// compressed whole, by our encoder (with the library's workers where its level takes them)
// against one ZSTD_compressCCtx on one thread. wall_ms_per_frame is what bounds the frame rate.
class NewDetail
{
public:
    NewDetail()
    {
        uint32_t noise = 2463534242u;
        for (int step = 0; step < kFrameCount; ++step)
        {
            std::unique_ptr<base::Frame> frame = base::FrameAligned::create(
                base::Size(kWidth, kHeight), base::PixelFormat::ARGB());
            for (int y = 0; y < kHeight; ++y)
            {
                uint32_t* row = reinterpret_cast<uint32_t*>(frame->frameDataAtPos(0, y));
                for (int x = 0; x < kWidth; ++x)
                {
                    noise ^= noise << 13;
                    noise ^= noise >> 17;
                    noise ^= noise << 5;
                    const uint32_t grain = noise & 0x1F;
                    const uint32_t r = static_cast<uint32_t>((x + step * 4) & 0x7F);
                    const uint32_t g = static_cast<uint32_t>((y + step * 2) & 0xFF);
                    const uint32_t b = static_cast<uint32_t>(((x + y) / 8) & 0x7F);
                    row[x] = 0xFF000000u | ((r ^ grain) << 16) | ((g ^ grain) << 8) | (b ^ grain);
                }
            }
            frame->updatedRegion()->addRect(base::Rect::makeSize(frame->size()));
            frames.push_back(std::move(frame));
        }
    }

    std::vector<std::unique_ptr<base::Frame>> frames;
};

void BM_EncoderZstdNewDetail(benchmark::State& state)
{
    static const NewDetail* detail = new NewDetail();
    const int level = static_cast<int>(state.range(0));
    std::unique_ptr<base::VideoEncoderZstd> encoder =
        base::VideoEncoderZstd::create(base::PixelFormat::ARGB(), level);
    ZSTD_CCtx* bare = ZSTD_createCCtx();
    const size_t input_size = static_cast<size_t>(kWidth) * kHeight * 4;
    std::vector<uint8_t> output(ZSTD_compressBound(input_size));
    proto::VideoPacket packet;

    auto ours = [&]()
    {
        size_t bytes = 0;
        for (const auto& frame : detail->frames)
        {
            packet.Clear();
            encoder->encode(frame.get(), &packet);
            bytes += packet.data().size();
        }
        return bytes;
    };
    auto plain = [&]()
    {
        size_t bytes = 0;
        for (const auto& frame : detail->frames)
        {
            bytes += ZSTD_compressCCtx(bare, output.data(), output.size(), frame->frameData(),
                                       input_size, level);
        }
        return bytes;
    };
    ours();
    plain();

    std::vector<double> wall;
    std::vector<double> bare_wall;
    std::vector<double> cpu;
    for (auto _ : state)
    {
        const bench::Cost ours_cost = bench::measure([&]() { ours(); });
        const bench::Cost bare_cost = bench::measure([&]() { plain(); });
        wall.push_back(ours_cost.wall * 1e3 / kFrameCount);
        bare_wall.push_back(bare_cost.wall * 1e3 / kFrameCount);
        cpu.push_back(ours_cost.cpu * 1e3 / kFrameCount);
    }
    ZSTD_freeCCtx(bare);

    bench::reportSpread(state, "wall_ms_per_frame", wall);
    state.counters["bare_wall_ms_per_frame"] = bench::median(bare_wall);
    state.counters["cpu_ms_per_frame"] = bench::median(cpu);
    state.counters["workers"] = base::VideoEncoderZstd::workersFor(level, base::Size(kWidth, kHeight));
    state.counters["bytes_per_frame"] = static_cast<double>(ours()) / kFrameCount;
    state.counters["load_avg"] = bench::loadAverage();
}
BENCHMARK(BM_EncoderZstdNewDetail)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3)
    ->UseRealTime();

// Fewer passes for the slower levels.
template <int kLevel>
void zstdArgs(benchmark::internal::Benchmark* benchmark)
{
    for (int bits : { 32, 16, 8 })
        benchmark->Args({ kLevel, bits });
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_EncoderZstd)->Apply(zstdArgs<1>)->Iterations(15);
BENCHMARK(BM_EncoderZstd)->Apply(zstdArgs<8>)->Iterations(5);
BENCHMARK(BM_EncoderZstd)->Apply(zstdArgs<22>)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Build the sequence (and run the differ over it) before any timing starts.
    sequence();

    return bench::runBenchmarks(argc, argv);
}
