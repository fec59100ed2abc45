// Video encoding on a fixed 1920x1080 screen-content sequence (typing, scrolling, a small video
// area, static frames): our encoder paths against the bare codec calls on the same frames.

#include "base/codec/pixel_translator.h"
#include "base/codec/video_encoder_vpx.h"
#include "base/codec/video_encoder_zstd.h"
#include "base/desktop/differ.h"
#include "base/desktop/frame_aligned.h"
#include "base/desktop/region.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>
#include <zstd.h>

#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrameCount = 16;

void setPixel(base::Frame* frame, int x, int y, uint32_t argb)
{
    memcpy(frame->frameDataAtPos(x, y), &argb, sizeof(argb));
}

void fill(base::Frame* frame, const base::Rect& rect, uint32_t argb)
{
    for (int y = rect.top(); y < rect.bottom(); ++y)
        for (int x = rect.left(); x < rect.right(); ++x)
            setPixel(frame, x, y, argb);
}

void drawGlyph(base::Frame* frame, int left, int top, uint32_t shape)
{
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 6; ++x)
            if ((shape >> ((x + y * 3) % 32)) & 1)
                setPixel(frame, left + x, top + y, 0xFF202020);
}

// A text editor page with a caret that types, a page that scrolls, and a video in a corner.
class Sequence
{
public:
    Sequence()
    {
        std::mt19937 random(1);
        std::vector<uint32_t> glyphs(4000);
        for (uint32_t& glyph : glyphs)
            glyph = static_cast<uint32_t>(random());

        const base::Rect page = base::Rect::makeLTRB(40, 60, 1400, 1040);
        const base::Rect video = base::Rect::makeXYWH(1500, 700, 320, 180);
        int scroll = 0;
        int typed = 0;

        for (int i = 0; i < kFrameCount; ++i)
        {
            std::unique_ptr<base::Frame> frame =
                base::FrameAligned::create(base::Size(kWidth, kHeight), base::PixelFormat::ARGB());

            fill(frame.get(), base::Rect::makeSize(frame->size()), 0xFFD8DCE0);  // Desktop.
            fill(frame.get(), base::Rect::makeLTRB(0, 0, kWidth, 40), 0xFF2B5797); // Title bar.
            fill(frame.get(), page, 0xFFFFFFFF);

            // Frames 0-5 type, 6-9 scroll, 10-15 stay (only the video moves).
            if (i < 6)
                typed += 7;
            else if (i < 10)
                scroll += 3;

            for (int line = 0; line < 54; ++line)
            {
                const int top = page.top() + 4 + line * 18;
                const int chars = (line == 30) ? typed : 150 - (line * 37) % 60;
                for (int c = 0; c < chars && c < 168; ++c)
                    drawGlyph(frame.get(), page.left() + 4 + c * 8, top,
                              glyphs[((line + scroll) * 168 + c) % glyphs.size()]);
            }

            if (i < 14)
            {
                std::mt19937 noise(100 + static_cast<uint32_t>(i));
                for (int y = video.top(); y < video.bottom(); ++y)
                    for (int x = video.left(); x < video.right(); ++x)
                        setPixel(frame.get(), x, y,
                                 0xFF000000 | ((x * 3 + i * 9) & 0xFF) << 16 |
                                 ((y * 2 + i * 5) & 0xFF) << 8 | (noise() & 0x3F));
            }

            frames.push_back(std::move(frame));
        }

        base::Differ differ(base::Size(kWidth, kHeight));
        frames[0]->updatedRegion()->addRect(base::Rect::makeXYWH(0, 0, kWidth, kHeight));
        for (int i = 1; i < kFrameCount; ++i)
        {
            differ.calcDirtyRegion(frames[i - 1]->frameData(), frames[i]->frameData(),
                                   frames[i]->updatedRegion());
        }
    }

    std::vector<std::unique_ptr<base::Frame>> frames;
};

const Sequence& sequence()
{
    static const Sequence* instance = new Sequence();
    return *instance;
}

void setFrameCounters(benchmark::State& state, size_t bytes)
{
    const double frames = static_cast<double>(state.iterations()) * kFrameCount;
    state.counters["s_per_frame"] = benchmark::Counter(
        kFrameCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / frames;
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

void BM_EncoderVPX(benchmark::State& state)
{
    const auto encoding = static_cast<proto::VideoEncoding>(state.range(0));
    size_t bytes = 0;

    for (auto _ : state)
    {
        base::VideoEncoderVPX encoder(encoding);
        for (const auto& frame : sequence().frames)
        {
            proto::VideoPacket packet;
            encoder.encode(frame.get(), &packet);
            bytes += packet.data().size();
        }
    }
    setFrameCounters(state, bytes);
}
BENCHMARK(BM_EncoderVPX)->Arg(proto::VIDEO_ENCODING_VP8)->Arg(proto::VIDEO_ENCODING_VP9)
    ->Unit(benchmark::kMillisecond)->Iterations(2);

// The codec alone: pictures converted beforehand, the same configuration and active maps.
void BM_BareVPX(benchmark::State& state)
{
    const bool vp8 = state.range(0) == proto::VIDEO_ENCODING_VP8;
    const auto& frames = sequence().frames;

    const int y_stride = (kWidth + 15) & ~15;
    const int uv_stride = ((y_stride / 2) + 15) & ~15;
    const int rows = (kHeight + 15) & ~15;
    const int cols16 = (kWidth + 15) / 16;
    const int rows16 = (kHeight + 15) / 16;

    std::vector<std::vector<uint8_t>> buffers;
    std::vector<std::vector<uint8_t>> maps;
    for (const auto& frame : frames)
    {
        std::vector<uint8_t> buffer(static_cast<size_t>(y_stride) * rows + 2 * uv_stride * rows / 2);
        uint8_t* y = buffer.data();
        uint8_t* u = y + static_cast<size_t>(y_stride) * rows;
        uint8_t* v = u + static_cast<size_t>(uv_stride) * rows / 2;
        libyuv::ARGBToI420(frame->frameData(), frame->stride(), y, y_stride, u, uv_stride, v,
                           uv_stride, kWidth, kHeight);
        buffers.push_back(std::move(buffer));

        std::vector<uint8_t> map(static_cast<size_t>(cols16) * rows16, 0);
        for (base::Region::Iterator it(frame->constUpdatedRegion()); !it.isAtEnd(); it.advance())
        {
            const base::Rect r = it.rect();
            for (int by = r.top() / 16; by <= (r.bottom() - 1) / 16; ++by)
                for (int bx = r.left() / 16; bx <= (r.right() - 1) / 16; ++bx)
                    map[static_cast<size_t>(by) * cols16 + bx] = 1;
        }
        maps.push_back(std::move(map));
    }

    size_t bytes = 0;
    for (auto _ : state)
    {
        vpx_codec_iface_t* iface = vp8 ? vpx_codec_vp8_cx() : vpx_codec_vp9_cx();
        vpx_codec_enc_cfg_t config;
        vpx_codec_enc_config_default(iface, &config, 0);
        config.g_threads = (std::thread::hardware_concurrency() + 1) / 2;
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
        config.rc_min_quantizer = 20;
        config.rc_max_quantizer = 30;
        config.rc_target_bitrate = 1000;

        vpx_codec_ctx_t codec;
        vpx_codec_enc_init(&codec, iface, &config, 0);
        if (vp8)
        {
            vpx_codec_control(&codec, VP8E_SET_CPUUSED, 16);
            vpx_codec_control(&codec, VP8E_SET_SCREEN_CONTENT_MODE, 1);
            vpx_codec_control(&codec, VP8E_SET_NOISE_SENSITIVITY, 0);
        }
        else
        {
            vpx_codec_control(&codec, VP8E_SET_CPUUSED, 6);
            vpx_codec_control(&codec, VP9E_SET_TUNE_CONTENT, VP9E_CONTENT_SCREEN);
            vpx_codec_control(&codec, VP9E_SET_NOISE_SENSITIVITY, 0);
            vpx_codec_control(&codec, VP9E_SET_AQ_MODE, 3);
        }

        for (size_t i = 0; i < buffers.size(); ++i)
        {
            vpx_image_t image = {};
            image.fmt = VPX_IMG_FMT_YV12;
            image.bit_depth = 8;
            image.w = image.d_w = kWidth;
            image.h = image.d_h = kHeight;
            image.x_chroma_shift = image.y_chroma_shift = 1;
            image.bps = 12;
            image.planes[0] = buffers[i].data();
            image.planes[1] = image.planes[0] + static_cast<size_t>(y_stride) * rows;
            image.planes[2] = image.planes[1] + static_cast<size_t>(uv_stride) * rows / 2;
            image.stride[0] = y_stride;
            image.stride[1] = image.stride[2] = uv_stride;

            vpx_active_map_t map = { maps[i].data(), static_cast<unsigned>(rows16),
                                     static_cast<unsigned>(cols16) };
            vpx_codec_control(&codec, VP8E_SET_ACTIVEMAP, &map);
            vpx_codec_encode(&codec, &image, 0, 80000, 0, VPX_DL_REALTIME);

            vpx_codec_iter_t iter = nullptr;
            while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec, &iter))
            {
                if (pkt->kind == VPX_CODEC_CX_FRAME_PKT)
                {
                    bytes += pkt->data.frame.sz;
                    break;
                }
            }
        }
        vpx_codec_destroy(&codec);
    }
    setFrameCounters(state, bytes);
}
BENCHMARK(BM_BareVPX)->Arg(proto::VIDEO_ENCODING_VP8)->Arg(proto::VIDEO_ENCODING_VP9)
    ->Unit(benchmark::kMillisecond)->Iterations(2);

base::PixelFormat formatForBits(int64_t bits)
{
    switch (bits)
    {
        case 8: return base::PixelFormat::RGB332();
        case 16: return base::PixelFormat::RGB565();
        default: return base::PixelFormat::ARGB();
    }
}

// One encoder for the whole run, as a client session keeps it: a 1x1 frame before each pass makes
// the first frame of the sequence a size change again, so it is encoded whole with its format
// block, while the buffers and the compression context stay warm like the bare codec's.
void BM_EncoderZstd(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const base::PixelFormat format = formatForBits(state.range(1));
    std::unique_ptr<base::VideoEncoderZstd> encoder = base::VideoEncoderZstd::create(format, level);
    std::unique_ptr<base::Frame> tiny =
        base::FrameAligned::create(base::Size(1, 1), base::PixelFormat::ARGB());
    size_t bytes = 0;

    for (auto _ : state)
    {
        proto::VideoPacket reset_packet;
        encoder->encode(tiny.get(), &reset_packet);

        for (const auto& frame : sequence().frames)
        {
            proto::VideoPacket packet;
            encoder->encode(frame.get(), &packet);
            bytes += packet.data().size();
        }
    }
    setFrameCounters(state, bytes);
}

// ZSTD_compress of exactly the bytes our packets hold before compression (the pixels translated
// beforehand, outside the timing), with one reused context and output buffer: the codec alone.
void BM_BareZstd(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const base::PixelFormat format = formatForBits(state.range(1));
    std::unique_ptr<base::PixelTranslator> translator =
        base::PixelTranslator::create(base::PixelFormat::ARGB(), format);

    std::vector<std::vector<uint8_t>> inputs;
    for (const auto& frame : sequence().frames)
    {
        std::vector<uint8_t> input;
        for (base::Region::Iterator it(frame->constUpdatedRegion()); !it.isAtEnd(); it.advance())
        {
            const base::Rect r = it.rect();
            const size_t offset = input.size();
            const int stride = r.width() * format.bytesPerPixel();
            input.resize(offset + static_cast<size_t>(stride) * r.height());
            translator->translate(frame->frameDataAtPos(r.topLeft()), frame->stride(),
                                  input.data() + offset, stride, r.width(), r.height());
        }
        inputs.push_back(std::move(input));
    }

    ZSTD_CCtx* context = ZSTD_createCCtx();
    std::vector<uint8_t> output;
    size_t bytes = 0;

    for (auto _ : state)
    {
        for (const auto& input : inputs)
        {
            output.resize(ZSTD_compressBound(input.size()));
            bytes += ZSTD_compressCCtx(context, output.data(), output.size(), input.data(),
                                       input.size(), level);
        }
    }
    ZSTD_freeCCtx(context);
    setFrameCounters(state, bytes);
}

void zstdArgs(benchmark::internal::Benchmark* benchmark)
{
    for (int level : { 1, 8, 22 })
        for (int bits : { 32, 16, 8 })
            benchmark->Args({ level, bits });
    benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_EncoderZstd)->Apply(zstdArgs);
BENCHMARK(BM_BareZstd)->Apply(zstdArgs);

} // namespace

int main(int argc, char** argv)
{
    // Build the sequence (and run the differ over it) before any timing starts.
    sequence();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
