// The full-frame capturer on a private 1920x1080 Xvfb: an unchanged screen, a small change
// (a 200x20 area) and a full change, through MIT-SHM and through XGetImage, against the bare
// XShmGetImage / XGetImage of the same area in the same run. Drawing the changes is not timed.

#include "base/desktop/frame.h"
#include "base/desktop/screen_capturer_gdi.h"
#include "base/desktop/x11/xvfb_test_util.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XShm.h>
#include <xcb/shm.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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

void BM_Capture(benchmark::State& state, bool use_shm)
{
    Painter painter;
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

    int iteration = 0;
    int64_t rects = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        change(&painter, state.range(0), ++iteration);
        state.ResumeTiming();

        const base::Frame* frame = capturer.captureFrame(&error);
        if (!frame)
        {
            state.SkipWithError("capture failed");
            return;
        }
        rects += frame->constUpdatedRegion().rectCount();
    }
    state.counters["rects"] = benchmark::Counter(static_cast<double>(rects),
                                                 benchmark::Counter::kAvgIterations);
}

void BM_CaptureShm(benchmark::State& state) { BM_Capture(state, true); }
void BM_CaptureGetImage(benchmark::State& state) { BM_Capture(state, false); }

// The bare server reads of the whole screen, the floor of any full-frame capture.
void BM_BareXShmGetImage(benchmark::State& state)
{
    Painter painter;
    Display* display = openDisplay();
    const int screen = DefaultScreen(display);

    XShmSegmentInfo info = {};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                    static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap,
                                    nullptr, &info, kWidth, kHeight);
    info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * kHeight,
                        IPC_CREAT | 0600);
    if (info.shmid == -1)
    {
        state.SkipWithError("shmget failed");
        return;
    }
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    XShmAttach(display, &info);
    XSync(display, False);
    shmctl(info.shmid, IPC_RMID, nullptr);

    int iteration = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        change(&painter, state.range(0), ++iteration);
        state.ResumeTiming();

        XShmGetImage(display, DefaultRootWindow(display), image, 0, 0, AllPlanes);
    }

    XShmDetach(display, &info);
    XSync(display, False);
    shmdt(info.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    XCloseDisplay(display);
}

// The same read into a segment passed by descriptor, the way the capturer's frames are attached.
void BM_BareXShmGetImageFd(benchmark::State& state)
{
    Painter painter;
    Display* display = openDisplay();
    const int screen = DefaultScreen(display);

    const size_t size = static_cast<size_t>(kWidth) * kHeight * 4;
    const int fd = memfd_create("bench", MFD_CLOEXEC);
    if (ftruncate(fd, static_cast<off_t>(size)) != 0)
    {
        state.SkipWithError("ftruncate failed");
        return;
    }
    char* data = static_cast<char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));

    XShmSegmentInfo info = {};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                    static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap,
                                    data, &info, kWidth, kHeight);
    info.shmaddr = data;
    info.shmid = -1;
    xcb_connection_t* connection = XGetXCBConnection(display);
    info.shmseg = xcb_generate_id(connection);
    free(xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, info.shmseg,
                                                                  fcntl(fd, F_DUPFD_CLOEXEC, 0), 0)));

    int iteration = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        change(&painter, state.range(0), ++iteration);
        state.ResumeTiming();

        XShmGetImage(display, DefaultRootWindow(display), image, 0, 0, AllPlanes);
    }

    XShmDetach(display, &info);
    XSync(display, False);
    image->data = nullptr;
    XDestroyImage(image);
    munmap(data, size);
    close(fd);
    XCloseDisplay(display);
}

void BM_BareXGetImage(benchmark::State& state)
{
    Painter painter;
    Display* display = openDisplay();

    int iteration = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        change(&painter, state.range(0), ++iteration);
        state.ResumeTiming();

        XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight,
                                  AllPlanes, ZPixmap);
        benchmark::DoNotOptimize(image->data);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
}

void workloads(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("workload")->Arg(kUnchanged)->Arg(kSmallChange)->Arg(kFullChange);
    benchmark->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

BENCHMARK(BM_BareXShmGetImage)->Apply(workloads);
BENCHMARK(BM_BareXShmGetImageFd)->Apply(workloads);
BENCHMARK(BM_CaptureShm)->Apply(workloads);
BENCHMARK(BM_BareXGetImage)->Apply(workloads);
BENCHMARK(BM_CaptureGetImage)->Apply(workloads);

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
