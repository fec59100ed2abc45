// The full-frame capturer on a private 1920x1080 Xvfb: an unchanged screen, a small change
// (a 200x20 area) and a full change, through MIT-SHM and through XGetImage, against the bare
// XShmGetImage / XGetImage of the same area by another client, in alternating rounds of one run.
// Figures are wall milliseconds per capture (the server's copy runs in its own process); drawing
// the changes is not timed.

#include "base/desktop/frame.h"
#include "base/desktop/screen_capturer_gdi.h"
#include "base/desktop/x11/xvfb_test_util.h"
#include "bench/bench_util.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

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
        fill(0, 0, kWidth, kHeight, 0x404040);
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
        painter->fill(0, 0, kWidth, kHeight, color);
}

// The bare reads of the whole screen by another client, the floor of any full-frame capture.
class BareShmReader
{
public:
    BareShmReader() : display_(openDisplay())
    {
        const int screen = DefaultScreen(display_);
        image_ = XShmCreateImage(display_, DefaultVisual(display_, screen),
                                 static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap,
                                 nullptr, &info_, kWidth, kHeight);
        info_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * kHeight,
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

    ~BareShmReader()
    {
        XShmDetach(display_, &info_);
        XSync(display_, False);
        shmdt(info_.shmaddr);
        image_->data = nullptr;
        XDestroyImage(image_);
        XCloseDisplay(display_);
    }

    void read() { XShmGetImage(display_, DefaultRootWindow(display_), image_, 0, 0, AllPlanes); }

private:
    Display* display_;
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
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, kWidth, kHeight,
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
    std::unique_ptr<base::test::XvfbServer> xvfb =
        base::test::XvfbServer::start(base::Size(kWidth, kHeight));
    if (!xvfb)
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
