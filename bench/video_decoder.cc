// Video decoding of 1920x1080 packets made by our encoders: full frames, a scrolling text page and
// a small video area. Our decoders against the bare library calls on the same packets: libvpx
// decode plus libyuv conversion of the same rectangles, and one zstd decompression plus a row
// copy into the frame. BM_DecoderSharingACore: our decoder with its threads on one core that a
// busy thread also wants, as on a computer with more work than cores, against the same decoder
// with the cores free.

#include "base/codec/video_decoder.h"
#include "base/codec/video_decoder_vpx.h"
#include "base/codec/video_encoder_vpx.h"
#include "base/codec/video_encoder_zstd.h"
#include "base/desktop/frame_aligned.h"
#include "base/desktop/region.h"
#include "bench/bench_util.h"
#include "bench/screen_content.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <zstd.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <type_traits>
#include <map>
#include <memory>
#include <vector>

namespace {

// The target frame and the bare decoders' buffers are all sized from these two, and the bare row
// offsets use kWidth as the stride, so the packets must come from screens of exactly this size.
constexpr int kWidth = bench::kScreenWidth;
constexpr int kHeight = bench::kScreenHeight;
constexpr int kFrameCount = 12;

// The values double as benchmark arguments: they are registered through vpxArgs and zstdArgs and
// cast back from state.range(1).
enum Stream
{
    FULL = 0,   // every packet carries the whole screen
    SCROLL = 1, // a page of text scrolls
    VIDEO = 2   // only a 320x180 video area changes
};

const char* streamName(int64_t stream)
{
    switch (stream)
    {
        case FULL: return "full";
        case SCROLL: return "scroll";
        default: return "video";
    }
}

// Draws each frame from a fresh ScreenState, so a frame depends only on its index and the stream.
// The frames also leave here with their updated regions set, which the encoder in packets() works
// from.
std::vector<std::unique_ptr<base::Frame>> makeFrames(Stream stream)
{
    // A full-screen change: the whole desktop takes another colour scheme and page.
    const bool full = stream == FULL;
    std::vector<std::unique_ptr<base::Frame>> frames;
    for (int i = 0; i < kFrameCount; ++i)
    {
        bench::ScreenState state;
        // Each step adds to the three low bytes without a carry between them: frame 0 gets
        // 0xFF405060, frame 1 gets 0xFF4A5B6C. The OR forces the top byte to 0xFF whatever the sum
        // holds there.
        if (full)
            state.desktop = 0xFF000000 | (0x30405060u + 0x0A0B0C * i);
        // Outside its own stream each value stays 0, so SCROLL and VIDEO change one thing at a
        // time, while FULL moves both on top of the new colour.
        state.scroll = (stream == SCROLL || full) ? i * 3 : 0;
        state.video_step = (stream == VIDEO || full) ? i : 0;
        frames.push_back(bench::drawScreen(state));
    }

    if (!full)
    {
        bench::markChanges(frames);
        return frames;
    }
    for (const auto& frame : frames)
        frame->updatedRegion()->addRect(base::Rect::makeXYWH(0, 0, kWidth, kHeight));
    return frames;
}

// The packets of one stream in one encoding, made once.
struct Packets
{
    std::vector<proto::VideoPacket> packets;
    // Sum of the dirty rectangle areas over all packets; setCounters divides it back to a figure
    // per frame.
    size_t rect_pixels = 0;
};

// Returns the cached stream, encoding it on the first call for that pair. Callers may keep the
// reference: a std::map does not move its entries when others are added, and the map itself is
// never destroyed.
const Packets& packets(proto::VideoEncoding encoding, Stream stream)
{
    static std::map<std::pair<int, int>, Packets>* cache =
        new std::map<std::pair<int, int>, Packets>();
    // The lookup inserts an empty entry for a new pair, so an empty packet list is the sign that
    // the stream still has to be encoded.
    Packets& result = (*cache)[{ encoding, stream }];
    if (!result.packets.empty())
        return result;

    // One encoder takes all the frames in order, so a packet may build on those before it.
    // Decoders therefore have to start at the first packet and skip none.
    std::unique_ptr<base::VideoEncoder> encoder;
    // ARGB gives four bytes per pixel, which BareZstd::decode relies on when it copies rows
    // straight into its frame.
    if (encoding == proto::VIDEO_ENCODING_ZSTD)
        encoder = base::VideoEncoderZstd::create(base::PixelFormat::ARGB(), 8);
    else
        encoder = std::make_unique<base::VideoEncoderVPX>(encoding);

    for (const auto& frame : makeFrames(stream))
    {
        proto::VideoPacket packet;
        // A frame the encoder returns false for leaves no packet, so the stream can be shorter
        // than kFrameCount; averages divide by packets.size() instead.
        if (!encoder->encode(frame.get(), &packet))
            continue;
        // The areas are added up before the packet is moved into the list, since its rectangles
        // cannot be relied on afterwards.
        for (const proto::Rect& rect : packet.dirty_rect())
            result.rect_pixels += size_t(rect.width()) * rect.height();
        result.packets.push_back(std::move(packet));
    }
    return result;
}

void setCounters(benchmark::State& state, const Packets& stream)
{
    const double frames = static_cast<double>(stream.packets.size());
    // The flags multiply the value by the iterations, divide by the time and invert the result.
    // With 12 packets, 100 iterations and 6 seconds that is 200 frames per second, shown as 0.005.
    state.counters["s_per_frame"] = benchmark::Counter(
        frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["changed_pixels_per_frame"] = static_cast<double>(stream.rect_pixels) / frames;
    state.SetLabel(streamName(state.range(1)));
}

// Milliseconds per frame for one pass over |stream| with a new decoder (the stream starts with
// its key picture and format).
double decodeMs(proto::VideoEncoding encoding, const Packets& stream, base::Frame* frame,
                benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    // The clock starts before the decoder is made, so its set-up is spread over the frames. Its
    // destruction falls outside the result, because the return value is worked out first.
    const Clock::time_point start = Clock::now();
    std::unique_ptr<base::VideoDecoder> decoder = base::VideoDecoder::create(encoding);
    for (const proto::VideoPacket& packet : stream.packets)
    {
        if (!decoder->decode(packet, frame))
            state.SkipWithError("decode failed");
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
        static_cast<double>(stream.packets.size());
}

void BM_Decoder(benchmark::State& state)
{
    const auto encoding = static_cast<proto::VideoEncoding>(state.range(0));
    const Packets& stream = packets(encoding, static_cast<Stream>(state.range(1)));
    // One frame serves all iterations, so its allocation stays out of the loop; each pass writes
    // the stream over it again.
    std::unique_ptr<base::Frame> frame =
        base::FrameAligned::create(base::Size(kWidth, kHeight), base::PixelFormat::ARGB());

    for (auto _ : state)
    {
        // The returned milliseconds are not needed here: the framework's own timing of the loop
        // feeds setCounters.
        decodeMs(encoding, stream, frame.get(), state);
        benchmark::DoNotOptimize(frame->frameData()[0]);
    }
    setCounters(state, stream);
}

// libvpx decode of the same packets, with libyuv converting the same rectangles into a frame:
// what any client needs to get the pixels.
class BareVPX
{
public:
    explicit BareVPX(proto::VideoEncoding encoding) : argb_(size_t(kWidth) * kHeight * 4)
    {
        // The thread count comes from our decoder's own function, so both sides decode with the
        // same number. The zeros leave width and height to be read from the stream.
        vpx_codec_dec_cfg_t config = { base::VideoDecoderVPX::threads(encoding), 0, 0 };
        vpx_codec_dec_init(&codec_,
                           encoding == proto::VIDEO_ENCODING_VP8 ? vpx_codec_vp8_dx()
                                                                 : vpx_codec_vp9_dx(),
                           &config, 0);
    }
    ~BareVPX() { vpx_codec_destroy(&codec_); }

    bool decode(const proto::VideoPacket& packet)
    {
        vpx_codec_decode(&codec_, reinterpret_cast<const uint8_t*>(packet.data().data()),
                         static_cast<unsigned>(packet.data().size()), nullptr, 0);
        // A null iterator asks for the first picture of this packet. The picture belongs to the
        // codec and lasts only until the next decode call, so it is converted right away.
        vpx_codec_iter_t iter = nullptr;
        const vpx_image_t* image = vpx_codec_get_frame(&codec_, &iter);
        if (!image)
            return false;
        for (const proto::Rect& r : packet.dirty_rect())
        {
            // I420 chroma planes have half the width and height, which is why their offsets are
            // halved and why x and y should be even. A rectangle at (100, 50) starts at luma row
            // 50, column 100, at chroma row 25, column 50, and at byte (50 * 1920 + 100) * 4 =
            // 384400 of argb_.
            libyuv::I420ToARGB(
                image->planes[0] + r.y() * image->stride[0] + r.x(), image->stride[0],
                image->planes[1] + (r.y() / 2) * image->stride[1] + r.x() / 2, image->stride[1],
                image->planes[2] + (r.y() / 2) * image->stride[2] + r.x() / 2, image->stride[2],
                argb_.data() + (size_t(r.y()) * kWidth + r.x()) * 4, kWidth * 4,
                r.width(), r.height());
        }
        benchmark::DoNotOptimize(argb_[0]);
        return true;
    }

private:
    vpx_codec_ctx_t codec_ = {};
    std::vector<uint8_t> argb_;
};

// One ZSTD_decompressDCtx of each packet into a flat buffer, then its rectangles' rows copied
// into the frame.
class BareZstd
{
public:
    // Both buffers hold one whole screen, 1920 * 1080 * 4 = 8294400 bytes. A packet that unpacks
    // to more than flat_ can hold makes zstd return an error, and decode() then returns false.
    BareZstd()
        : context_(ZSTD_createDCtx()),
          argb_(size_t(kWidth) * kHeight * 4),
          flat_(size_t(kWidth) * kHeight * 4)
    {
    }
    ~BareZstd() { ZSTD_freeDCtx(context_); }

    bool decode(const proto::VideoPacket& packet)
    {
        const size_t size = ZSTD_decompressDCtx(context_, flat_.data(), flat_.size(),
                                                packet.data().data(), packet.data().size());
        if (ZSTD_isError(size))
            return false;
        // The source pointer runs on from one rectangle to the next, so the rectangles must be
        // visited in the order their pixels were packed. A 320x180 rectangle uses 180 rows of 1280
        // bytes and moves it on by 230400.
        const uint8_t* source = flat_.data();
        for (const proto::Rect& r : packet.dirty_rect())
        {
            const size_t row = size_t(r.width()) * 4;
            for (int y = 0; y < r.height(); ++y)
            {
                memcpy(argb_.data() + (size_t(r.y() + y) * kWidth + r.x()) * 4, source, row);
                source += row;
            }
        }
        benchmark::DoNotOptimize(argb_[0]);
        return true;
    }

private:
    ZSTD_DCtx* context_;
    std::vector<uint8_t> argb_;
    std::vector<uint8_t> flat_;
};

template <class Bare>
std::unique_ptr<Bare> makeBare(proto::VideoEncoding encoding)
{
    // The choice has to be made at compile time: the two constructors take different arguments,
    // and the branch not taken would return the wrong pointer type.
    if constexpr (std::is_same_v<Bare, BareVPX>)
        return std::make_unique<BareVPX>(encoding);
    else
        return std::make_unique<BareZstd>();
}

template <class Bare>
void BM_Bare(benchmark::State& state)
{
    const auto encoding = static_cast<proto::VideoEncoding>(state.range(0));
    const Packets& stream = packets(encoding, static_cast<Stream>(state.range(1)));

    for (auto _ : state)
    {
        // A new decoder per iteration, inside the timing, matches what decodeMs does for ours and
        // lets the stream start over from its first packet.
        std::unique_ptr<Bare> bare = makeBare<Bare>(encoding);
        for (const proto::VideoPacket& packet : stream.packets)
        {
            if (!bare->decode(packet))
                state.SkipWithError("decode failed");
        }
    }
    setCounters(state, stream);
}

// Ours and the bare calls packet by packet in turn, so both see the same load on a busy machine:
// the ratio is the figure to read.
template <class Bare>
void BM_Ratio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto encoding = static_cast<proto::VideoEncoding>(state.range(0));
    const Packets& stream = packets(encoding, static_cast<Stream>(state.range(1)));
    std::unique_ptr<base::Frame> frame =
        base::FrameAligned::create(base::Size(kWidth, kHeight), base::PixelFormat::ARGB());
    // Both totals run over all iterations and cover the decode calls alone; making the decoders
    // happens outside the clock readings.
    Clock::duration ours{};
    Clock::duration bare_time{};
    int64_t frames = 0;

    for (auto _ : state)
    {
        std::unique_ptr<base::VideoDecoder> decoder = base::VideoDecoder::create(encoding);
        std::unique_ptr<Bare> bare = makeBare<Bare>(encoding);
        for (const proto::VideoPacket& packet : stream.packets)
        {
            const Clock::time_point t0 = Clock::now();
            const bool ok = decoder->decode(packet, frame.get());
            // This one reading ends our time and starts the bare time, so nothing falls between
            // the two.
            const Clock::time_point t1 = Clock::now();
            const bool bare_ok = bare->decode(packet);
            const Clock::time_point t2 = Clock::now();
            if (!ok || !bare_ok)
                state.SkipWithError("decode failed");
            ours += t1 - t0;
            bare_time += t2 - t1;
            ++frames;
        }
    }

    const double ours_ms = std::chrono::duration<double, std::milli>(ours).count() / frames;
    const double bare_ms = std::chrono::duration<double, std::milli>(bare_time).count() / frames;
    state.counters["ours_ms"] = ours_ms;
    state.counters["bare_ms"] = bare_ms;
    // Above 1 ours is slower: 3 ms against 2.5 ms gives 1.2.
    state.counters["ratio"] = ours_ms / bare_ms;
    state.SetLabel(streamName(state.range(1)));
}

void BM_DecoderSharingACore(benchmark::State& state)
{
    const auto encoding = static_cast<proto::VideoEncoding>(state.range(0));
    const Packets& stream = packets(encoding, static_cast<Stream>(state.range(1)));
    std::unique_ptr<base::Frame> frame =
        base::FrameAligned::create(base::Size(kWidth, kHeight), base::PixelFormat::ARGB());

    // Keeps the thread's original cores so that they can be restored after each shared pass.
    cpu_set_t all;
    cpu_set_t one;
    CPU_ZERO(&one);
    // sched_getcpu returns -1 on failure, which becomes core 0.
    CPU_SET(static_cast<unsigned>(std::max(sched_getcpu(), 0)), &one);
    if (sched_getaffinity(0, sizeof(all), &all) != 0)
    {
        state.SkipWithError("no affinity");
        return;
    }

    double free_ms = 0;
    double shared_ms = 0;
    for (auto _ : state)
    {
        // Runs while the thread still has its original cores, so it must come before the pinning
        // below.
        free_ms += decodeMs(encoding, stream, frame.get(), state);

        // The decoder's threads are made on this thread and keep its core.
        sched_setaffinity(0, sizeof(one), &one);
        std::atomic<bool> stop{ false };
        // Started after the pinning, because a new thread inherits its creator's affinity and so
        // competes for the same core. The flag guards no other data, so a relaxed load is enough.
        std::thread busy([&]()
        {
            while (!stop.load(std::memory_order_relaxed))
            {
                // Nothing.
            }
        });
        shared_ms += decodeMs(encoding, stream, frame.get(), state);
        // The thread is stopped only once the shared pass has been timed. It must be joined before
        // the iteration ends, since it reads stop by reference.
        stop = true;
        busy.join();
        // Without this the next iteration's free pass would still be tied to one core.
        sched_setaffinity(0, sizeof(all), &all);
    }

    const double passes = static_cast<double>(state.iterations());
    state.counters["free_ms"] = free_ms / passes;
    state.counters["shared_ms"] = shared_ms / passes;
    // Both totals cover the same number of passes, so the count cancels out.
    state.counters["ratio"] = shared_ms / free_ms;
    state.SetLabel(streamName(state.range(1)));
}

// Registers six runs, two encodings by three streams. The order of each pair matters: the
// benchmarks read the encoding from range(0) and the stream from range(1).
void vpxArgs(benchmark::internal::Benchmark* benchmark)
{
    for (int encoding : { proto::VIDEO_ENCODING_VP8, proto::VIDEO_ENCODING_VP9 })
        for (int stream : { FULL, SCROLL, VIDEO })
            benchmark->Args({ encoding, stream });
    benchmark->Unit(benchmark::kMillisecond);
}

void zstdArgs(benchmark::internal::Benchmark* benchmark)
{
    for (int stream : { FULL, SCROLL, VIDEO })
        benchmark->Args({ proto::VIDEO_ENCODING_ZSTD, stream });
    benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Decoder)->Apply(vpxArgs);
BENCHMARK_TEMPLATE(BM_Bare, BareVPX)->Apply(vpxArgs);
BENCHMARK_TEMPLATE(BM_Ratio, BareVPX)->Apply(vpxArgs);
// The count is fixed at two, so free_ms and shared_ms are each the mean of two passes.
BENCHMARK(BM_DecoderSharingACore)->Apply(vpxArgs)->Iterations(2);
BENCHMARK(BM_Decoder)->Apply(zstdArgs);
// The bare class and the argument list have to match: BareZstd ignores the encoding it is given,
// and BareVPX treats anything but VP8 as VP9.
BENCHMARK_TEMPLATE(BM_Bare, BareZstd)->Apply(zstdArgs);
BENCHMARK_TEMPLATE(BM_Ratio, BareZstd)->Apply(zstdArgs);

} // namespace

int main(int argc, char** argv)
{
    // Encode every stream before any timing starts.
    for (int stream : { FULL, SCROLL, VIDEO })
    {
        // Called only to fill the cache, nine streams in all; the benchmarks then find their
        // packets ready.
        for (auto encoding : { proto::VIDEO_ENCODING_VP8, proto::VIDEO_ENCODING_VP9,
                               proto::VIDEO_ENCODING_ZSTD })
            packets(encoding, static_cast<Stream>(stream));
    }

    return bench::runBenchmarks(argc, argv);
}
