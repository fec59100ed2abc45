// Everything runs on a private 1920x1080 Xvfb; the damage capturer against the bare read and its
// first frame run again on a 3840x2160 one. Each benchmark's label names the screen size.
//
// The full-frame capturer: an unchanged screen, a small change
// (a 200x20 area) and a full change, through MIT-SHM and through XGetImage, against the bare
// XShmGetImage / XGetImage of the same area by another client, in alternating rounds of one run.
// Figures are wall milliseconds per capture (the server's copy runs in its own process); drawing
// the changes is not timed.
//
// The damage capturer against the full-frame capturer with its differ on three workloads (typing:
// a 200x20 area changes; scrolling: a full-height text column moves up one line; unchanged), one
// change before every captured frame: ms and CPU per frame (ours, and the X server's without its
// drawing) and the pixels the damage capturer asked the server for.
//
// The damage capturer against the bare XShmGetImage of the same area by another client (the whole
// screen for a full change, the 200x20 rectangle for typing), in alternating rounds: ms per
// capture and the ratio; for an unchanged screen the pixels read and the requests sent per
// capture (one pointer query and the monitor query answered with it). The first frame of a fresh
// damage capturer in ms and in capture intervals of 40 ms, against the bare whole read into memory
// the server has written before and into a new segment (the server's first write into fresh
// memory takes a page fault per page, which bounds any first capture).

#include "base/desktop/frame.h"
#include "base/desktop/dxgi_duplicator_controller.h"
#include "base/desktop/screen_capturer_dxgi.h"
#include "base/desktop/screen_capturer_gdi.h"
#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/xvfb_test_util.h"
#include "bench/bench_util.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The size of the screen of the current run.
int g_width = 1920;
int g_height = 1080;

std::string sizeLabel()
{
    return std::to_string(g_width) + "x" + std::to_string(g_height);
}

Display* openDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        fprintf(stderr, "XOpenDisplay failed for %s\n", getenv("DISPLAY"));
        abort();
    }
    return display;
}

// A user's program drawing on the screen.
class Painter
{
public:
    Painter() : display_(openDisplay())
    {
        gc_ = XCreateGC(display_, DefaultRootWindow(display_), 0, nullptr);
        fill(0, 0, g_width, g_height, 0x404040);
    }
    ~Painter()
    {
        XFreeGC(display_, gc_);
        XCloseDisplay(display_);
    }

    void fill(int x, int y, int width, int height, unsigned long rgb)
    {
        XSetForeground(display_, gc_, rgb);
        XFillRectangle(display_, DefaultRootWindow(display_), gc_, x, y,
                       static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display_, False);
    }

    // The text column moves up one line and a new line appears at its bottom.
    void scroll(int iteration)
    {
        constexpr int kLine = 20;
        constexpr int kColumn = 960;
        XCopyArea(display_, DefaultRootWindow(display_), DefaultRootWindow(display_), gc_, 0,
                  kLine, kColumn, g_height - kLine, 0, 0);
        XSetForeground(display_, gc_, 0x404040);
        XFillRectangle(display_, DefaultRootWindow(display_), gc_, 0, g_height - kLine, kColumn,
                       kLine);
        XSetForeground(display_, gc_, (iteration & 1) ? 0xE0E0E0 : 0xC0C0C0);
        XFillRectangle(display_, DefaultRootWindow(display_), gc_, 8, g_height - kLine + 4,
                       static_cast<unsigned>(100 + (iteration * 37) % 800), 12);
        XSync(display_, False);
    }

private:
    Display* display_;
    GC gc_;
};

enum Workload
{
    kUnchanged,
    kSmallChange,
    kFullChange
};

void change(Painter* painter, int64_t workload, int iteration)
{
    const unsigned long color = (iteration & 1) ? 0x2050A0 : 0xA05020;
    if (workload == kSmallChange)
        painter->fill(400, 300, 200, 20, color);
    else if (workload == kFullChange)
        painter->fill(0, 0, g_width, g_height, color);
}

// The bare reads of an area (the whole screen unless told) by another client, the floor of any
// capture of it.
class BareShmReader
{
public:
    BareShmReader() : BareShmReader(base::Rect::makeXYWH(0, 0, g_width, g_height)) {}

    explicit BareShmReader(const base::Rect& area) : display_(openDisplay()), area_(area)
    {
        attach();
    }

    ~BareShmReader()
    {
        detach();
        XCloseDisplay(display_);
    }

    void read()
    {
        XShmGetImage(display_, DefaultRootWindow(display_), image_, area_.x(), area_.y(),
                     AllPlanes);
    }

    // The same read into memory the server has not written yet, as any first capture has to.
    void readFresh()
    {
        detach();
        attach();
        read();
    }

private:
    void attach()
    {
        const int screen = DefaultScreen(display_);
        image_ = XShmCreateImage(display_, DefaultVisual(display_, screen),
                                 static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap,
                                 nullptr, &info_, static_cast<unsigned>(area_.width()),
                                 static_cast<unsigned>(area_.height()));
        info_.shmid = shmget(IPC_PRIVATE,
                             static_cast<size_t>(image_->bytes_per_line) * area_.height(),
                             IPC_CREAT | 0600);
        if (info_.shmid == -1)
        {
            fprintf(stderr, "shmget failed\n");
            abort();
        }
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        info_.readOnly = False;
        XShmAttach(display_, &info_);
        XSync(display_, False);
        shmctl(info_.shmid, IPC_RMID, nullptr);
    }

    void detach()
    {
        XShmDetach(display_, &info_);
        XSync(display_, False);
        shmdt(info_.shmaddr);
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
    }

private:
    Display* display_;
    const base::Rect area_;
    XShmSegmentInfo info_ = {};
    XImage* image_ = nullptr;
};

class BareGetImageReader
{
public:
    BareGetImageReader() : display_(openDisplay()) {}
    ~BareGetImageReader() { XCloseDisplay(display_); }

    void read()
    {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, g_width, g_height,
                                  AllPlanes, ZPixmap);
        benchmark::DoNotOptimize(image->data);
        XDestroyImage(image);
    }

private:
    Display* display_;
};

// Rounds that alternate between the capturer and the bare read, so both see the same machine
// load; each round times |captures| single reads of each, with the screen changed (untimed)
// before every read.
template <typename Bare>
void compareRounds(benchmark::State& state, bool use_shm, int captures)
{
    const int64_t workload = state.range(0);
    Painter painter;
    Bare bare;
    base::ScreenCapturerGdi capturer;
    if (!use_shm)
        capturer.disableShmForTesting();

    base::ScreenCapturer::Error error;
    // The first two frames are whole; they prime the pair of frames and the differ.
    capturer.captureFrame(&error);
    capturer.captureFrame(&error);
    if (capturer.isShmUsed() != use_shm)
    {
        state.SkipWithError("MIT-SHM state differs from the one asked for");
        return;
    }
    bare.read();

    std::vector<double> ours_ms;
    std::vector<double> bare_ms;
    std::vector<double> ours_cpu_ms;
    std::vector<double> ratios;
    int iteration = 0;
    int64_t rects = 0;

    for (auto _ : state)
    {
        bench::Cost ours{};
        bench::Cost base{};
        for (int i = 0; i < captures; ++i)
        {
            change(&painter, workload, ++iteration);
            const bench::Cost cost = bench::measure([&]()
            {
                const base::Frame* frame = capturer.captureFrame(&error);
                if (frame)
                    rects += frame->constUpdatedRegion().rectCount();
            });
            ours.wall += cost.wall;
            ours.cpu += cost.cpu;
        }
        for (int i = 0; i < captures; ++i)
        {
            change(&painter, workload, ++iteration);
            const bench::Cost cost = bench::measure([&]() { bare.read(); });
            base.wall += cost.wall;
            base.cpu += cost.cpu;
        }

        ours_ms.push_back(ours.wall * 1e3 / captures);
        bare_ms.push_back(base.wall * 1e3 / captures);
        ours_cpu_ms.push_back(ours.cpu * 1e3 / captures);
        ratios.push_back(ours.wall / base.wall);
    }

    state.counters["ms_per_capture"] = bench::median(ours_ms);
    state.counters["bare_ms"] = bench::median(bare_ms);
    state.counters["cpu_ms"] = bench::median(ours_cpu_ms);
    bench::reportSpread(state, "vs_bare", ratios);
    state.counters["rects"] = static_cast<double>(rects) /
                              (static_cast<double>(state.iterations()) * captures);
}

void BM_CaptureShm(benchmark::State& state)
{
    compareRounds<BareShmReader>(state, true, 50);
}

void BM_CaptureGetImage(benchmark::State& state)
{
    compareRounds<BareGetImageReader>(state, false, 2);
}

// The private X server: the Xvfb child of this process.
long serverPid()
{
    static long pid = 0;
    if (pid)
        return pid;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    while (dirent* entry = proc ? readdir(proc.get()) : nullptr)
    {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.find("(Xvfb)") == std::string::npos)
            continue;
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string state;
        long parent = 0;
        fields >> state >> parent;
        if (parent == getpid())
            pid = atol(entry->d_name);
    }
    return pid;
}

// CPU seconds the X server has spent so far; counted in clock ticks, so only whole passes are
// measured with it.
double serverCpuSeconds()
{
    return bench::cpuSecondsOf(static_cast<pid_t>(serverPid()));
}

enum DamageWorkload
{
    kTyping,
    kScrolling,
    kNothing
};

void changeFor(Painter* painter, int64_t workload, int iteration)
{
    if (workload == kTyping)
        painter->fill(400, 300, 200, 20, (iteration & 1) ? 0x2050A0 : 0xA05020);
    else if (workload == kScrolling)
        painter->scroll(iteration);
}

// Rounds alternating between the damage capturer, the full-frame capturer and the drawing alone,
// each pass capturing kCaptures frames with one change of the workload (untimed) before each.
void BM_DamageVsFullFrame(benchmark::State& state)
{
    constexpr int kCaptures = 100;
    const int64_t workload = state.range(0);
    Painter painter;
    base::ScreenCapturerDxgi damage;
    base::ScreenCapturerGdi full;
    if (!damage.isSupported())
    {
        state.SkipWithError("the server cannot serve the damage capturer");
        return;
    }

    base::ScreenCapturer::Error error;
    for (int i = 0; i < 2; ++i)
    {
        damage.captureFrame(&error);
        full.captureFrame(&error);
    }

    std::vector<double> damage_ms;
    std::vector<double> full_ms;
    std::vector<double> damage_cpu;
    std::vector<double> full_cpu;
    std::vector<double> damage_server_cpu;
    std::vector<double> full_server_cpu;
    std::vector<double> cpu_ratios;
    std::vector<double> total_cpu_ratios;
    int64_t pixels = 0;
    int64_t frames = 0;
    int iteration = 0;

    auto pass = [&](base::ScreenCapturer* capturer, bench::Cost* cost, double* server)
    {
        const double server_start = serverCpuSeconds();
        for (int i = 0; i < kCaptures; ++i)
        {
            changeFor(&painter, workload, ++iteration);
            if (!capturer)
                continue;
            const bench::Cost one = bench::measure([&]() { capturer->captureFrame(&error); });
            cost->wall += one.wall;
            cost->cpu += one.cpu;
        }
        *server = serverCpuSeconds() - server_start;
    };

    for (auto _ : state)
    {
        bench::Cost ours{};
        bench::Cost theirs{};
        bench::Cost none{};
        double ours_server = 0;
        double theirs_server = 0;
        double drawing_server = 0;

        // Each capturer starts its pass having seen everything drawn before it.
        damage.captureFrame(&error);
        damage.captureFrame(&error);
        const int64_t pixels_before = damage.controller()->pixelsRead();
        pass(&damage, &ours, &ours_server);
        pixels += damage.controller()->pixelsRead() - pixels_before;
        frames += kCaptures;

        full.captureFrame(&error);
        full.captureFrame(&error);
        pass(&full, &theirs, &theirs_server);
        pass(nullptr, &none, &drawing_server);
        ours_server = std::max(ours_server - drawing_server, 0.0);
        theirs_server = std::max(theirs_server - drawing_server, 0.0);

        damage_ms.push_back(ours.wall * 1e3 / kCaptures);
        full_ms.push_back(theirs.wall * 1e3 / kCaptures);
        damage_cpu.push_back(ours.cpu * 1e3 / kCaptures);
        full_cpu.push_back(theirs.cpu * 1e3 / kCaptures);
        damage_server_cpu.push_back(ours_server * 1e3 / kCaptures);
        full_server_cpu.push_back(theirs_server * 1e3 / kCaptures);
        cpu_ratios.push_back(ours.cpu / theirs.cpu);
        total_cpu_ratios.push_back((ours.cpu + ours_server) / (theirs.cpu + theirs_server));
    }

    state.counters["damage_ms"] = bench::median(damage_ms);
    state.counters["full_ms"] = bench::median(full_ms);
    state.counters["damage_cpu_ms"] = bench::median(damage_cpu);
    state.counters["full_cpu_ms"] = bench::median(full_cpu);
    state.counters["damage_server_cpu_ms"] = bench::median(damage_server_cpu);
    state.counters["full_server_cpu_ms"] = bench::median(full_server_cpu);
    bench::reportSpread(state, "cpu_vs_full", cpu_ratios);
    bench::reportSpread(state, "cpu_with_server_vs_full", total_cpu_ratios);
    state.counters["pixels_read_per_frame"] =
        static_cast<double>(pixels) / static_cast<double>(frames);
}

enum BareWorkload
{
    kBareFull,
    kBareTyping,
    kBareUnchanged
};

// Rounds alternating between the damage capturer and the bare read of what changed, each pass
// |captures| reads with one change (untimed) before each.
void BM_DamageVsBare(benchmark::State& state)
{
    const int64_t workload = state.range(0);
    const int captures = workload == kBareFull ? 20 : 100;
    const base::Rect typing = base::Rect::makeXYWH(400, 300, 200, 20);
    state.SetLabel(sizeLabel());

    Painter painter;
    base::ScreenCapturerDxgi capturer;
    if (!capturer.isSupported())
    {
        state.SkipWithError("the server cannot serve the damage capturer");
        return;
    }
    BareShmReader bare(workload == kBareTyping ? typing
                                               : base::Rect::makeXYWH(0, 0, g_width, g_height));
    Display* connection = base::x11::XDisplay::forCurrentThread()->display();

    auto draw = [&](int iteration)
    {
        const unsigned long color = (iteration & 1) ? 0x2050A0 : 0xA05020;
        if (workload == kBareFull)
            painter.fill(0, 0, g_width, g_height, color);
        else if (workload == kBareTyping)
            painter.fill(typing.x(), typing.y(), typing.width(), typing.height(), color);
    };

    base::ScreenCapturer::Error error;
    for (int i = 0; i < 4; ++i)
        capturer.captureFrame(&error);

    std::vector<double> ours_ms;
    std::vector<double> bare_ms;
    std::vector<double> ratios;
    int64_t pixels = 0;
    int64_t requests = 0;
    int64_t frames = 0;
    int64_t failures = 0;
    int iteration = 0;

    for (auto _ : state)
    {
        bench::Cost ours{};
        bench::Cost base{};
        for (int i = 0; i < captures; ++i)
        {
            draw(++iteration);
            const int64_t pixels_before = capturer.controller()->pixelsRead();
            const unsigned long request_before = NextRequest(connection);
            const bench::Cost cost = bench::measure([&]()
            {
                failures += capturer.captureFrame(&error) == nullptr;
            });
            requests += static_cast<int64_t>(NextRequest(connection) - request_before);
            pixels += capturer.controller()->pixelsRead() - pixels_before;
            ++frames;
            ours.wall += cost.wall;
            ours.cpu += cost.cpu;
        }
        for (int i = 0; i < captures; ++i)
        {
            draw(++iteration);
            const bench::Cost cost = bench::measure([&]() { bare.read(); });
            base.wall += cost.wall;
            base.cpu += cost.cpu;
        }

        ours_ms.push_back(ours.wall * 1e3 / captures);
        bare_ms.push_back(base.wall * 1e3 / captures);
        ratios.push_back(ours.wall / base.wall);
    }

    state.counters["ms_per_capture"] = bench::median(ours_ms);
    state.counters["bare_ms"] = bench::median(bare_ms);
    bench::reportSpread(state, "vs_bare", ratios);
    state.counters["pixels_per_capture"] =
        static_cast<double>(pixels) / static_cast<double>(frames);
    state.counters["requests_per_capture"] =
        static_cast<double>(requests) / static_cast<double>(frames);
    state.counters["failed"] = static_cast<double>(failures);
}

// A fresh damage capturer until its first frame (the agent makes one when capture starts or the
// screens change), against the bare read of the whole screen.
void BM_FirstFrame(benchmark::State& state)
{
    constexpr double kCaptureIntervalMs = 40;
    state.SetLabel(sizeLabel());
    Painter painter;
    BareShmReader bare;
    // The agent keeps its connection while capture runs; only the capturer is new.
    std::shared_ptr<base::x11::XDisplay> display = base::x11::XDisplay::forCurrentThread();

    std::vector<double> first_ms;
    std::vector<double> fresh_ms;
    std::vector<double> ratios;
    std::vector<double> fresh_ratios;
    int64_t failures = 0;
    for (auto _ : state)
    {
        const bench::Cost ours = bench::measure([&]()
        {
            base::ScreenCapturerDxgi capturer;
            base::ScreenCapturer::Error error;
            failures += !capturer.isSupported() || !capturer.captureFrame(&error);
        });
        const bench::Cost base = bench::measure([&]() { bare.read(); });
        const bench::Cost fresh = bench::measure([&]() { bare.readFresh(); });
        first_ms.push_back(ours.wall * 1e3);
        fresh_ms.push_back(fresh.wall * 1e3);
        ratios.push_back(ours.wall / base.wall);
        fresh_ratios.push_back(ours.wall / fresh.wall);
    }

    state.counters["first_frame_ms"] = bench::median(first_ms);
    state.counters["first_frame_max_ms"] = *std::max_element(first_ms.begin(), first_ms.end());
    state.counters["capture_intervals"] = bench::median(first_ms) / kCaptureIntervalMs;
    bench::reportSpread(state, "vs_bare_whole_read", ratios);
    state.counters["bare_fresh_ms"] = bench::median(fresh_ms);
    state.counters["bare_fresh_capture_intervals"] = bench::median(fresh_ms) / kCaptureIntervalMs;
    bench::reportSpread(state, "vs_bare_fresh_read", fresh_ratios);
    state.counters["failed"] = static_cast<double>(failures);
}

BENCHMARK(BM_DamageVsBare)
    ->ArgName("workload")->Arg(kBareFull)->Arg(kBareTyping)->Arg(kBareUnchanged)
    ->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrame)->Iterations(9)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DamageVsFullFrame)
    ->ArgName("workload")->Arg(kTyping)->Arg(kScrolling)->Arg(kNothing)
    ->Iterations(9)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CaptureShm)
    ->ArgName("workload")->Arg(kUnchanged)->Arg(kSmallChange)->Arg(kFullChange)
    ->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureGetImage)
    ->ArgName("workload")->Arg(kUnchanged)->Arg(kSmallChange)->Arg(kFullChange)
    ->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const std::string filter = benchmark::GetBenchmarkFilter();

    // Everything at 1080p; the damage capturer's goals at 4K too.
    const struct
    {
        int width;
        int height;
        std::string filter;
    } runs[] = {
        { 1920, 1080, filter },
        { 3840, 2160,
          filter.empty() || filter == "." || filter == "all" ? "BM_DamageVsBare|BM_FirstFrame"
                                                             : filter },
    };
    for (const auto& run : runs)
    {
        g_width = run.width;
        g_height = run.height;
        std::unique_ptr<base::test::XvfbServer> xvfb =
            base::test::XvfbServer::start(base::Size(g_width, g_height));
        if (!xvfb)
            return 1;
        benchmark::ConsoleReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter, run.filter);
    }
    benchmark::Shutdown();
    return 0;
}
