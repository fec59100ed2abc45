// The service's side of desktop clients at 1920x1080: every captured frame is copied once and
// handed to every desktop client (ClientSessionDesktop::encodeScreen, which scales and encodes on
// the client's own thread and sends over a real network channel on 127.0.0.1, drained by a client
// channel in the same loop). BM_ClientSession: per encoding (zstd level 1 and 8, VP8, VP9),
// workload (typing, scroll, full change) and number of clients (1, 2, 4), milliseconds of process
// CPU per frame and per client, bytes per frame, and the ratio of the per-client cost to the bare
// encoder call on the same frames in the same run. BM_ManyClients feeds clients at the capture
// pace (25 frames a second) with the video workload (a 640x360 area of grain over a moving
// gradient) or the whole screen of it (noise), and reports each client's frame rate (once every
// client has its first frame) beside the bare encoder's, the cores used and the resident memory. BM_SlowClientBesideVp8 runs a zstd
// level 22 client beside a VP8 client at that pace; BM_MemoryAfterSessions the resident memory
// before, during and after twenty full-screen sessions.

#include "base/codec/video_encoder_vpx.h"
#include "base/codec/video_encoder_zstd.h"
#include "base/desktop/frame_simple.h"
#include "base/desktop/pixel_format.h"
#include "base/memory/free_memory.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"
#include "base/net/network_server.h"
#include "base/task_runner.h"
#include "bench/bench_util.h"
#include "host/client_session.h"
#include "host/client_session_desktop.h"
#include "host/desktop_frame_copy.h"
#include "host/desktop_session_proxy.h"
#include "proto/common.pb.h"
#include "proto/desktop_session.pb.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFramesPerRound = 12;
constexpr int kRounds = 3;

enum class Workload { TYPING = 0, SCROLL = 1, FULL = 2, VIDEO = 3, NOISE = 4 };

// The video workload's area: 640x360 in the middle of the screen.
const base::Rect kVideoRect = base::Rect::makeXYWH(640, 360, 640, 360);

struct Codec
{
    proto::VideoEncoding encoding;
    int level;
};

// A page of text-like rows; the workloads change it as a desktop does.
class Screen
{
public:
    Screen()
        : frame_(base::FrameSimple::create(base::Size(kWidth, kHeight), base::PixelFormat::ARGB()))
    {
        for (int y = 0; y < kHeight; ++y)
            drawRow(y, y);
    }

    base::Frame* frame() { return frame_.get(); }

    void next(Workload workload)
    {
        ++step_;
        base::Region* region = frame_->updatedRegion();
        region->clear();

        switch (workload)
        {
            case Workload::TYPING:
            {
                // One glyph cell at the caret.
                const int x = 40 + (step_ % 150) * 12;
                const int y = 100 + ((step_ / 150) % 40) * 22;
                for (int row = 0; row < 20; ++row)
                {
                    uint32_t* p = pixel(x, y + row);
                    for (int col = 0; col < 11; ++col)
                        p[col] = ((row * 7 + col * 3 + step_) % 5) ? 0xFFFFFFFF : 0xFF202020;
                }
                region->addRect(base::Rect::makeXYWH(x, y, 11, 20));
            }
            break;

            case Workload::SCROLL:
            {
                // The page moves up by 20 rows and new rows appear at the bottom.
                const int shift = 20;
                std::memmove(frame_->frameData(), frame_->frameDataAtPos(0, shift),
                             static_cast<size_t>(frame_->stride()) * (kHeight - shift));
                for (int y = kHeight - shift; y < kHeight; ++y)
                    drawRow(y, y + step_ * shift);
                region->addRect(base::Rect::makeSize(frame_->size()));
            }
            break;

            case Workload::FULL:
                for (int y = 0; y < kHeight; ++y)
                    drawRow(y, y * 3 + step_ * 131);
                region->addRect(base::Rect::makeSize(frame_->size()));
                break;

            case Workload::VIDEO:
                drawFilm(kVideoRect);
                region->addRect(kVideoRect);
                break;

            case Workload::NOISE:
                drawFilm(base::Rect::makeSize(frame_->size()));
                region->addRect(base::Rect::makeSize(frame_->size()));
                break;
        }
    }

private:
    uint32_t* pixel(int x, int y)
    {
        return reinterpret_cast<uint32_t*>(frame_->frameDataAtPos(x, y));
    }

    // Grain over a moving gradient: every frame brings new detail, as film or a slideshow does.
    void drawFilm(const base::Rect& rect)
    {
        for (int y = rect.top(); y < rect.bottom(); ++y)
        {
            uint32_t* row = pixel(0, y);
            for (int x = rect.left(); x < rect.right(); ++x)
            {
                noise_ ^= noise_ << 13;
                noise_ ^= noise_ >> 17;
                noise_ ^= noise_ << 5;
                const uint32_t grain = noise_ & 0x1F;
                const uint32_t r = static_cast<uint32_t>((x + step_ * 4) & 0xFF);
                const uint32_t g = static_cast<uint32_t>((y + step_ * 2) & 0xFF);
                const uint32_t b = static_cast<uint32_t>((x + y) / 8 & 0xFF);
                row[x] = 0xFF000000u | (((r ^ grain) & 0xFF) << 16) | (((g ^ grain) & 0xFF) << 8) |
                         ((b ^ grain) & 0xFF);
            }
        }
    }

    void drawRow(int y, int seed)
    {
        uint32_t* row = pixel(0, y);
        const bool text_line = (seed / 22) % 3 != 2 && (seed % 22) > 3;
        for (int x = 0; x < kWidth; ++x)
        {
            uint32_t value = 0xFFF8F8F8;
            if (text_line && x > 30 && x < 1700 && ((x * 13 + seed * 7) % 11) < 3)
                value = 0xFF1A1A1A;
            if (x > 1720)
                value = 0xFF000000 | static_cast<uint32_t>((seed * 5 + x) & 0xFFFFFF);
            row[x] = value;
        }
    }

    std::unique_ptr<base::FrameSimple> frame_;
    int step_ = 0;
    uint32_t noise_ = 2463534242u;
};

class NullDelegate final : public host::ClientSession::Delegate
{
public:
    void onClientSessionConfigured() final { ++configured; }
    void onClientSessionFinished() final {}
    void onClientSessionVideoRecording(const std::string&, const std::string&, bool) final {}
    void onClientSessionTextChat(uint32_t, const proto::TextChat&) final {}

    int configured = 0;
};

// The client's end: counts what arrives.
class Drain final : public base::NetworkChannel::Listener
{
public:
    void onConnected() final { connected = true; }
    void onDisconnected(base::NetworkChannel::ErrorCode) final {}
    void onMessageReceived(const base::ByteArray& buffer) final
    {
        ++messages;
        bytes += buffer.size();
    }
    void onMessageWritten(size_t) final {}

    bool connected = false;
    size_t messages = 0;
    size_t bytes = 0;
};

class Bench final : public base::NetworkServer::Delegate
{
public:
    explicit Bench(const std::vector<Codec>& codecs)
    {
        server_.start(u"127.0.0.1", 0, this);

        for (const Codec& codec : codecs)
        {
            auto drain = std::make_unique<Drain>();
            auto channel = std::make_unique<base::NetworkChannel>();
            channel->setListener(drain.get());
            channel->connect(u"127.0.0.1", server_.port());
            const size_t index = sessions_.size();
            runUntil([&]() { return drain->connected && accepted_.size() > index; });

            auto session = host::ClientSession::create(proto::SESSION_TYPE_DESKTOP_MANAGE,
                                                       std::move(accepted_[index]));
            auto* desktop = static_cast<host::ClientSessionDesktop*>(session.get());
            desktop->setDesktopSessionProxy(proxy_);
            desktop->setVersion(base::Version(2, 10, 0, 0));
            desktop->start(&delegate_);
            channel->resume();

            proto::ClientToHost message;
            message.mutable_config()->set_video_encoding(codec.encoding);
            message.mutable_config()->set_compress_ratio(static_cast<uint32_t>(codec.level));
            base::PixelFormat::ARGB().toProto(message.mutable_config()->mutable_pixel_format());
            const std::string data = message.SerializeAsString();
            channel->send(base::ByteArray(data.begin(), data.end()));
            const int configured = delegate_.configured;
            runUntil([&]() { return delegate_.configured > configured; });

            sessions_.push_back(std::move(session));
            drains_.push_back(std::move(drain));
            client_channels_.push_back(std::move(channel));
        }
    }

    void onNewConnection(std::unique_ptr<base::NetworkChannel> channel) final
    {
        accepted_.push_back(std::move(channel));
    }

    // CPU seconds of the process (the service's copy, encode threads and sends, and the
    // clients' reads) for one frame to every client, and the wall time of the whole cycle until
    // every client has the frame.
    double frame(base::Frame* frame, double* wall)
    {
        const double cpu = bench::processCpuSeconds();
        const double start = bench::wallSeconds();
        std::vector<size_t> expected;
        offer(frame);
        for (size_t i = 0; i < sessions_.size(); ++i)
            expected.push_back(drains_[i]->messages + 1);
        runUntil([&]()
        {
            for (size_t i = 0; i < drains_.size(); ++i)
            {
                if (drains_[i]->messages < expected[i])
                    return false;
            }
            return true;
        });
        *wall = bench::wallSeconds() - start;
        return bench::processCpuSeconds() - cpu;
    }

    // Hands |frame| to every client as the service does: one shared copy.
    void offer(base::Frame* frame)
    {
        std::shared_ptr<const base::Frame> copy = frame_copy_.update(*frame);
        for (const auto& session : sessions_)
            static_cast<host::ClientSessionDesktop*>(session.get())->encodeScreen(copy, nullptr);
    }

    // Runs the loop for |seconds| or until |done| holds, calling |tick| every 40 ms as the capture
    // pace does.
    void runAtCapturePace(double seconds, const std::function<void()>& tick,
                          const std::function<bool()>& done = nullptr)
    {
        auto runner = loop_.taskRunner();
        const double end = bench::wallSeconds() + seconds;
        std::function<void()> next;
        next = [&]()
        {
            if (bench::wallSeconds() >= end || (done && done()))
            {
                loop_.quit();
                return;
            }
            const double start = bench::wallSeconds();
            tick();
            const double spent = bench::wallSeconds() - start;
            const auto delay = std::chrono::milliseconds(
                std::max(0, static_cast<int>((0.040 - spent) * 1000)));
            runner->postDelayedTask(next, delay);
        };
        runner->postTask(next);
        loop_.run();
    }

    size_t bytes(size_t index) const { return drains_[index]->bytes; }
    size_t messages(size_t index) const { return drains_[index]->messages; }
    size_t clients() const { return sessions_.size(); }

private:
    // Serves the loop until |done| holds, checking after every task.
    void runUntil(const std::function<bool()>& done)
    {
        if (done())
            return;
        auto runner = loop_.taskRunner();
        std::function<void()> check;
        check = [&]()
        {
            if (done())
                loop_.quit();
            else
                runner->postTask(check);
        };
        runner->postTask(check);
        loop_.run();
    }

    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    base::NetworkServer server_;
    NullDelegate delegate_;
    host::DesktopFrameCopy frame_copy_;
    base::local_shared_ptr<host::DesktopSessionProxy> proxy_ =
        base::make_local_shared<host::DesktopSessionProxy>();
    std::vector<std::unique_ptr<base::NetworkChannel>> accepted_;
    std::vector<std::unique_ptr<host::ClientSession>> sessions_;
    std::vector<std::unique_ptr<Drain>> drains_;
    std::vector<std::unique_ptr<base::NetworkChannel>> client_channels_;
};

std::unique_ptr<base::VideoEncoder> bareEncoder(const Codec& codec)
{
    if (codec.encoding == proto::VIDEO_ENCODING_ZSTD)
        return base::VideoEncoderZstd::create(base::PixelFormat::ARGB(), codec.level);
    return std::make_unique<base::VideoEncoderVPX>(codec.encoding);
}

const Codec kCodecs[] = {
    { proto::VIDEO_ENCODING_ZSTD, 1 },
    { proto::VIDEO_ENCODING_ZSTD, 8 },
    { proto::VIDEO_ENCODING_VP8, 0 },
    { proto::VIDEO_ENCODING_VP9, 0 },
};

void BM_ClientSession(benchmark::State& state)
{
    const Codec codec = kCodecs[state.range(0)];
    const auto workload = static_cast<Workload>(state.range(1));
    const int clients = static_cast<int>(state.range(2));

    std::vector<double> per_client_ms;
    std::vector<double> bare_ms;
    std::vector<double> ratios;
    std::vector<double> frame_ms;
    double bytes_per_frame = 0;

    for (auto _ : state)
    {
        for (int round = 0; round < kRounds; ++round)
        {
            // The bare encoder on the same frames.
            Screen bare_screen;
            auto encoder = bareEncoder(codec);
            proto::VideoPacket packet;
            double bare = 0;
            for (int i = 0; i < kFramesPerRound; ++i)
            {
                bare_screen.next(workload);
                packet.Clear();
                const double before = bench::threadCpuSeconds();
                encoder->encode(bare_screen.frame(), &packet);
                if (i > 0) // The first frame of a stream is a key frame for both.
                    bare += bench::threadCpuSeconds() - before;
            }
            bare /= (kFramesPerRound - 1);

            Bench bench(std::vector<Codec>(static_cast<size_t>(clients), codec));
            Screen screen;
            double total = 0;
            double wall = 0;
            size_t bytes_before = bench.bytes(0);
            for (int i = 0; i < kFramesPerRound; ++i)
            {
                screen.next(workload);
                double frame_wall = 0;
                const double cpu = bench.frame(screen.frame(), &frame_wall);
                if (i == 0)
                {
                    bytes_before = bench.bytes(0);
                    continue;
                }
                total += cpu;
                wall += frame_wall;
            }

            const double per_client = total / clients / (kFramesPerRound - 1);
            per_client_ms.push_back(per_client * 1e3);
            bare_ms.push_back(bare * 1e3);
            ratios.push_back(bare > 0 ? per_client / bare : 0);
            frame_ms.push_back(wall / (kFramesPerRound - 1) * 1e3);
            bytes_per_frame = static_cast<double>(bench.bytes(0) - bytes_before) /
                              (kFramesPerRound - 1);
        }
    }

    bench::reportSpread(state, "ms_per_frame_per_client", per_client_ms);
    bench::reportSpread(state, "bare_encode_ms", bare_ms);
    bench::reportSpread(state, "ratio_to_bare", ratios);
    bench::reportSpread(state, "cycle_ms", frame_ms);
    state.counters["bytes_per_frame"] = bytes_per_frame;
}

constexpr double kPacedSeconds = 4;
constexpr double kWarmUpSeconds = 30;

// The bare encoder's frame rate on one thread, on the frames of |workload| (key frame excluded).
double bareFps(const Codec& codec, Workload workload)
{
    Screen screen;
    auto encoder = bareEncoder(codec);
    proto::VideoPacket packet;
    double seconds = 0;
    for (int i = 0; i < kFramesPerRound; ++i)
    {
        screen.next(workload);
        packet.Clear();
        const double before = bench::threadCpuSeconds();
        encoder->encode(screen.frame(), &packet);
        if (i > 0)
            seconds += bench::threadCpuSeconds() - before;
    }
    return seconds > 0 ? (kFramesPerRound - 1) / seconds : 0;
}

struct PacedResult
{
    std::vector<double> fps;
    double cores = 0;
    double resident_mib = 0;
    double kbytes_per_second = 0;
};

// Clients of |codecs| fed the workload at the capture pace (25 frames a second) for a while:
// frames each client received per second, the cores the process used apart from drawing the
// workload, and its resident memory at the end.
PacedResult runPaced(const std::vector<Codec>& codecs, Workload workload)
{
    Bench bench(codecs);
    Screen screen;

    // Every client's first frame (a new codec and its key picture) comes before the measured
    // while: a codec's first buffers cost far more than a frame when many start at once.
    std::vector<size_t> started;
    for (size_t i = 0; i < bench.clients(); ++i)
        started.push_back(bench.messages(i));
    bench.runAtCapturePace(kWarmUpSeconds, [&]()
    {
        screen.next(workload);
        bench.offer(screen.frame());
    }, [&]()
    {
        for (size_t i = 0; i < bench.clients(); ++i)
        {
            if (bench.messages(i) <= started[i])
                return false;
        }
        return true;
    });

    std::vector<size_t> before;
    size_t bytes_before = 0;
    for (size_t i = 0; i < bench.clients(); ++i)
    {
        before.push_back(bench.messages(i));
        bytes_before += bench.bytes(i);
    }

    double drawing = 0;
    const double cpu = bench::processCpuSeconds();
    const double start = bench::wallSeconds();
    bench.runAtCapturePace(kPacedSeconds, [&]()
    {
        const double draw_start = bench::threadCpuSeconds();
        screen.next(workload);
        drawing += bench::threadCpuSeconds() - draw_start;
        bench.offer(screen.frame());
    });
    const double wall = bench::wallSeconds() - start;

    PacedResult result;
    size_t bytes_after = 0;
    for (size_t i = 0; i < bench.clients(); ++i)
    {
        result.fps.push_back(static_cast<double>(bench.messages(i) - before[i]) / wall);
        bytes_after += bench.bytes(i);
    }
    result.cores = (bench::processCpuSeconds() - cpu - drawing) / wall;
    result.resident_mib = bench::residentMiB(getpid());
    result.kbytes_per_second =
        static_cast<double>(bytes_after - bytes_before) / wall / 1024 / bench.clients();
    return result;
}

// Clients of one codec at the capture pace: each client's frame rate beside the bare encoder's.
void BM_ManyClients(benchmark::State& state)
{
    const Codec codec = kCodecs[state.range(0)];
    const auto workload = static_cast<Workload>(state.range(1));
    const int clients = static_cast<int>(state.range(2));

    PacedResult result;
    double bare = 0;
    for (auto _ : state)
    {
        bare = bareFps(codec, workload);
        result = runPaced(std::vector<Codec>(static_cast<size_t>(clients), codec), workload);
    }

    bench::reportSpread(state, "client_fps", result.fps);
    state.counters["bare_encoder_fps"] = bare;
    state.counters["cores"] = result.cores;
    state.counters["rss_mib"] = result.resident_mib;
    state.counters["kb_per_s_per_client"] = result.kbytes_per_second;
}

// A zstd level 22 client beside a VP8 client: the VP8 client keeps its pace.
void BM_SlowClientBesideVp8(benchmark::State& state)
{
    const auto workload = static_cast<Workload>(state.range(0));
    PacedResult result;
    double bare = 0;
    for (auto _ : state)
    {
        bare = bareFps({ proto::VIDEO_ENCODING_VP8, 0 }, workload);
        result = runPaced({ { proto::VIDEO_ENCODING_ZSTD, 22 }, { proto::VIDEO_ENCODING_VP8, 0 } },
                          workload);
    }
    state.counters["zstd22_client_fps"] = result.fps[0];
    state.counters["vp8_client_fps"] = result.fps[1];
    state.counters["bare_vp8_fps"] = bare;
    state.counters["cores"] = result.cores;
}

// Resident memory before, during and after twenty zstd level 1 sessions at full-screen change,
// and after the service gives freed memory back as it does when clients leave.
void BM_MemoryAfterSessions(benchmark::State& state)
{
    double idle = 0;
    double busy = 0;
    double ended = 0;
    double released = 0;
    for (auto _ : state)
    {
        base::releaseFreeMemory();
        idle = bench::residentMiB(getpid());
        busy = runPaced(std::vector<Codec>(20, { proto::VIDEO_ENCODING_ZSTD, 1 }),
                        Workload::NOISE).resident_mib;
        ended = bench::residentMiB(getpid());
        base::releaseFreeMemory();
        released = bench::residentMiB(getpid());
    }
    state.counters["idle_mib"] = idle;
    state.counters["with_sessions_mib"] = busy;
    state.counters["ended_mib"] = ended;
    state.counters["released_mib"] = released;
}

void codecArgs(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({ "codec", "workload", "clients" });
    for (int codec = 0; codec < 4; ++codec)
    {
        for (int workload = 0; workload < 3; ++workload)
        {
            for (int clients : { 1, 2, 4 })
                benchmark->Args({ codec, workload, clients });
        }
    }
}

} // namespace

BENCHMARK(BM_ClientSession)->Apply(codecArgs)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowClientBesideVp8)->ArgName("workload")->Arg(1)->Arg(3)->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyClients)
    ->ArgNames({ "codec", "workload", "clients" })
    ->Args({ 2, 3, 1 })->Args({ 2, 3, 10 })->Args({ 0, 3, 1 })->Args({ 0, 3, 10 })
    ->Args({ 0, 2, 20 })
    ->Args({ 2, 4, 1 })->Args({ 3, 4, 1 })->Args({ 1, 4, 1 })->Args({ 0, 4, 1 })
    ->Args({ 2, 0, 1 })->Args({ 1, 0, 1 })
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryAfterSessions)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // As the service does at start.
    base::useSingleHeap();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
