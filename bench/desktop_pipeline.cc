// The desktop pipeline as the host runs it: the real desktop agent program captures an Xvfb of
// 1920x1080 into shared memory and the service's agent link hands every frame over, paced by the
// service's 40 ms requests. Reported per workload: frames per second, and the CPU that agent and
// service spend, as the share of one core and per frame. The move-to-frame benchmark times an
// injected pointer move until the pixels a client paints there appear in the service's frame.
// The baseline is one bare full-screen XShmGetImage per iteration in the same run.

#include "base/desktop/frame.h"
#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_server.h"
#include "base/message_loop/message_loop.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "bench/bench_util.h"
#include "host/desktop_session_ipc.h"
#include "proto/desktop_session.pb.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>

namespace {

// Drives a real agent process and the service's end of its channel from one message loop, which
// the benchmark thread runs in bursts. A shared Pipeline starts the X server and the agent and
// waits for a first frame; after that each pipeline benchmark enters the loop and leaves it when a
// timer or a test on a frame calls quit. Frames come in through onScreenCaptured, whose hooks draw
// the next change, so frame and change drive each other. The hooks and counters have no locks and
// rely on being used on the loop's thread. MarkPainter alone works beside it, with its own thread
// and X connection.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using Clock = std::chrono::steady_clock;

// Xvfb, the agent and the service end, set up once for all benchmarks.
class Pipeline final : public base::IpcServer::Delegate, public host::DesktopSession::Delegate
{
public:
    // The order matters: the display must exist before the painter and the agent connect to it,
    // and the server must listen before the agent starts with its channel id.
    Pipeline()
    {
        startXvfb();
        painter_ = XOpenDisplay(display_name_.c_str());
        gc_ = XCreateGC(painter_, DefaultRootWindow(painter_), 0, nullptr);

        const std::u16string id = base::IpcServer::createUniqueId();
        server_.start(id, this);

        // The link names the running binary, so the agent is found whatever the working directory
        // is.
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
        // Every program of the build lands in one folder.
        const std::string agent = (self.parent_path() / "ravlin_desktop_agent").string();
        if (access(agent.c_str(), X_OK) != 0)
        {
            std::fprintf(stderr, "The desktop agent is not built: %s\n", agent.c_str());
            std::exit(1);
        }
        const std::string channel = "--channel_id=" + base::utf8FromUtf16(id);
        agent_pid_ = fork();
        // The environment is changed in the child only, so this program keeps its own DISPLAY. If
        // execl fails, _exit ends the child without running the parent's exit handlers or flushing
        // its copied stdio buffers.
        if (agent_pid_ == 0)
        {
            setenv("DISPLAY", display_name_.c_str(), 1);
            setenv("RAVLIN_LOG_LEVEL", "2", 1);
            execl(agent.c_str(), agent.c_str(), channel.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }

        // Any quit ends run(), also the one from onErrorOccurred, so the session itself is the
        // condition.
        while (!session_)
            loop_.run();
        session_->start();
        session_->control(host::DesktopSession::Control::ENABLE);
        waitFrames(1);
    }

    ~Pipeline() final
    {
        // The session goes first, because the waitpid below sends no signal: it returns only once
        // the agent has exited by itself.
        session_.reset();
        if (agent_pid_ > 0)
            waitpid(agent_pid_, nullptr, 0);
        XFreeGC(painter_, gc_);
        XCloseDisplay(painter_);
        if (xvfb_pid_ > 0)
        {
            kill(xvfb_pid_, SIGTERM);
            waitpid(xvfb_pid_, nullptr, 0);
        }
    }

    bool isReady() const { return session_ != nullptr; }

    // Serves frames for |duration|; |on_frame| runs on every delivered frame.
    int serve(std::chrono::milliseconds duration, double* cpu_seconds)
    {
        const double agent_before = bench::cpuSecondsOf(agent_pid_);
        // This process plays the service, so its CPU is counted as the service's. That includes
        // the time on_frame spends issuing its drawing, but not the X server's work.
        const double self_before = bench::processCpuSeconds();
        const int before = frames_;
        // The timer is posted before the loop starts and is its normal end. A stopped session also
        // quits the loop, so a call can be shorter than the duration asked for; callers measure
        // the wall time themselves.
        loop_.taskRunner()->postDelayedTask([this]() { loop_.quit(); }, duration);
        loop_.run();
        *cpu_seconds = bench::cpuSecondsOf(agent_pid_) - agent_before + bench::processCpuSeconds() - self_before;
        return frames_ - before;
    }

    // Counts from now: with 5 frames seen and a count of 1 the target is 6, and the sixth frame
    // quits the loop.
    void waitFrames(int count)
    {
        const int target = frames_ + count;
        while (frames_ < target)
        {
            wait_target_ = target;
            loop_.run();
        }
        // Zero switches the check off. A target left at 6 would make frame 7 end a later serve()
        // at once.
        wait_target_ = 0;
    }

    Display* painter() const { return painter_; }
    GC gc() const { return gc_; }
    host::DesktopSessionIpc* session() const { return session_.get(); }

    std::function<void(const base::Frame&)> on_frame;
    // A one-shot test: the first frame for which it returns true clears it and quits the loop.
    std::function<bool(const base::Frame&)> until_frame;

    // base::IpcServer::Delegate.
    void onNewConnection(std::unique_ptr<base::IpcChannel> channel) final
    {
        // Takes over the agent's channel. One agent is expected, so the server stops listening,
        // and the quit lets the constructor go on.
        session_ = std::make_unique<host::DesktopSessionIpc>(std::move(channel), this);
        server_.stop();
        loop_.quit();
    }
    void onErrorOccurred() final { loop_.quit(); }

    // host::DesktopSession::Delegate.
    void onDesktopSessionStarted() final {}
    void onDesktopSessionStopped() final { loop_.quit(); }
    void onScreenCaptured(const base::Frame* frame, const base::MouseCursor*) final
    {
        // Calls that bring no picture must not count as frames, or the rate would be too high.
        if (!frame)
            return;
        ++frames_;
        if (on_frame)
            on_frame(*frame);
        if (until_frame && until_frame(*frame))
        {
            until_frame = nullptr;
            loop_.quit();
        }
        if (wait_target_ && frames_ >= wait_target_)
            loop_.quit();
    }
    void onAudioCaptured(const proto::AudioPacket&) final {}
    void onCursorPositionChanged(const proto::CursorPosition&) final {}
    void onScreenListChanged(const proto::ScreenList&) final {}
    void onClipboardEvent(std::shared_ptr<const base::ByteArray>) final {}

    base::MessageLoop& loop() { return loop_; }

private:
    // Tries displays 170 to 229 until a server of its own accepts a connection, and records pid
    // and name only then.
    void startXvfb()
    {
        for (int number = 170; number < 230; ++number)
        {
            char lock[64];
            snprintf(lock, sizeof(lock), "/tmp/.X%d-lock", number);
            // An X server holds this lock file while it owns the display number, so a number in
            // use is passed over without starting anything.
            if (std::filesystem::exists(lock))
                continue;
            char display[16];
            snprintf(display, sizeof(display), ":%d", number);
            const std::string name(display);
            const pid_t pid = fork();
            if (pid == 0)
            {
                int null_fd = open("/dev/null", O_RDWR);
                dup2(null_fd, STDOUT_FILENO);
                dup2(null_fd, STDERR_FILENO);
                // With -noreset the server keeps its state when its last client leaves, as happens
                // when the readiness check below closes its connection.
                execlp("Xvfb", "Xvfb", name.c_str(), "-noreset", "-screen", "0", "1920x1080x24", "-nolisten",
                       "tcp", "+extension", "XTEST", "+extension", "DAMAGE", static_cast<char*>(nullptr));
                _exit(127);
            }
            // Up to 500 tries 10 ms apart, so about 5 s for each display number. WNOHANG makes
            // waitpid return 0 while the child runs and its pid once it has exited, which ends the
            // wait early.
            for (int i = 0; i < 500; ++i)
            {
                if (waitpid(pid, nullptr, WNOHANG) == pid)
                    break;
                if (Display* display = XOpenDisplay(name.c_str()))
                {
                    XCloseDisplay(display);
                    xvfb_pid_ = pid;
                    display_name_ = name;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    // Declared before the server and the session, so it is built before them and destroyed after
    // them.
    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    base::IpcServer server_;
    std::unique_ptr<host::DesktopSessionIpc> session_;
    // A pid of -1 means not started. The destructor tests for this because kill and waitpid take
    // -1 as every process and any child.
    pid_t xvfb_pid_ = -1;
    pid_t agent_pid_ = -1;
    std::string display_name_;
    Display* painter_ = nullptr;
    GC gc_ = nullptr;
    int frames_ = 0;
    int wait_target_ = 0;
};

// Built on the first call, which each benchmark makes before its timed loop, so the start-up is in
// no result. Later calls share the same X server and agent.
Pipeline* pipeline()
{
    static Pipeline* instance = new Pipeline();
    return instance;
}

// 75 frames with 0.6 s of CPU in 3 s give 25 fps, 20 % of a core and 8 ms per frame. The
// percentage can pass 100, as two processes are added up. Without frames the cost per frame is
// reported as 0.
void report(benchmark::State& state, int frames, double cpu_seconds, double wall_seconds)
{
    state.counters["fps"] = frames / wall_seconds;
    state.counters["cpu_core_percent"] = 100.0 * cpu_seconds / wall_seconds;
    state.counters["cpu_ms_per_frame"] = frames ? 1000.0 * cpu_seconds / frames : 0.0;
}

// Installs the change as the frame hook and serves 3 s per iteration. Each frame triggers a
// drawing, which gives the agent something new to capture, so the workload runs at the pace of the
// pipeline.
void runWorkload(benchmark::State& state, std::function<void(const base::Frame&)> change)
{
    Pipeline* p = pipeline();
    if (!p->isReady())
    {
        state.SkipWithError("no pipeline");
        return;
    }
    p->on_frame = std::move(change);
    // The last frame again, so that a workload that changes the screen per frame gets going.
    if (p->on_frame)
        p->session()->captureScreen();
    int frames = 0;
    double cpu = 0;
    double wall = 0;
    for (auto _ : state)
    {
        double cpu_seconds = 0;
        const auto start = Clock::now();
        frames += p->serve(std::chrono::milliseconds(3000), &cpu_seconds);
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += cpu_seconds;
    }
    // The hooks hold references to locals of the calling benchmark, so they must be gone before it
    // returns.
    p->on_frame = nullptr;
    report(state, frames, cpu, wall);
}

void BM_Unchanged(benchmark::State& state)
{
    // The null hook draws nothing and asks for no first frame, which leaves the cost of watching a
    // still screen.
    runWorkload(state, nullptr);
}

void BM_Typing(benchmark::State& state)
{
    // One glyph-sized cell changes per frame, as when someone types.
    int cell = 0;
    runWorkload(state, [&cell](const base::Frame&)
    {
        Pipeline* p = pipeline();
        // 150 cells of 10 pixels per row and 40 rows of 20: cell 151 lands at x 50, y 60. The
        // farthest cell starts at 1530, 820, well inside the screen.
        const int x = 40 + (cell % 150) * 10;
        const int y = 40 + ((cell / 150) % 40) * 20;
        XSetForeground(p->painter(), p->gc(), (cell & 1) ? 0xFFFFFF : 0x202020);
        XFillRectangle(p->painter(), DefaultRootWindow(p->painter()), p->gc(), x, y, 8, 16);
        // Xlib buffers requests. Without the flush the change could stay in this process and no
        // further frame would follow.
        XFlush(p->painter());
        ++cell;
    });
}

void BM_FullChange(benchmark::State& state)
{
    int round = 0;
    runWorkload(state, [&round](const base::Frame&)
    {
        Pipeline* p = pipeline();
        // Two alternating colours, so that each fill changes every pixel the previous one left.
        XSetForeground(p->painter(), p->gc(), (round++ & 1) ? 0x3060C0 : 0xC06030);
        XFillRectangle(p->painter(), DefaultRootWindow(p->painter()), p->gc(), 0, 0, kWidth, kHeight);
        XFlush(p->painter());
    });
}

// A client that paints a mark wherever the pointer goes, on a thread of its own.
class MarkPainter
{
public:
    MarkPainter(const std::string& display_name)
    {
        display_ = XOpenDisplay(display_name.c_str());
        XSelectInput(display_, DefaultRootWindow(display_), PointerMotionMask);
        gc_ = XCreateGC(display_, DefaultRootWindow(display_), 0, nullptr);
        // Once this returns, the server has taken the event selection, so the first injected move
        // is not missed. The thread starts last, when the display and GC it uses are set.
        XSync(display_, False);
        thread_ = std::thread([this]() { run(); });
    }

    ~MarkPainter()
    {
        stop_ = true;
        // The thread uses the connection until it ends, so the join has to come before the GC and
        // display are released.
        thread_.join();
        XFreeGC(display_, gc_);
        XCloseDisplay(display_);
    }

    // Written by the benchmark thread and read by the painting thread; set it before the move that
    // should use it.
    std::atomic<uint32_t> color{ 0x00FF00 };

private:
    void run()
    {
        while (!stop_)
        {
            while (XPending(display_))
            {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != MotionNotify)
                    continue;
                XSetForeground(display_, gc_, color.load());
                // A 16x16 square around the pointer: a move to 200, 200 fills 192 to 207 both
                // ways, so the pixel under the pointer is covered.
                XFillRectangle(display_, DefaultRootWindow(display_), gc_, event.xmotion.x_root - 8,
                               event.xmotion.y_root - 8, 16, 16);
                XFlush(display_);
            }
            // XPending does not block, so this pause keeps the thread from spinning while it still
            // notices stop_. It can add some 0.2 ms to a measured move.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    Display* display_;
    GC gc_;
    std::thread thread_;
    std::atomic<bool> stop_{ false };
};

void BM_MoveToFrame(benchmark::State& state)
{
    Pipeline* p = pipeline();
    if (!p->isReady())
    {
        state.SkipWithError("no pipeline");
        return;
    }

    MarkPainter painter(DisplayString(p->painter()));
    std::vector<double> times;
    int step = 0;
    for (auto _ : state)
    {
        // Colour and place both change per step. Consecutive places lie at least 37 pixels apart
        // across and 53 down, so the 16-pixel mark of the step before cannot pass for the new one.
        const uint32_t color = (step & 1) ? 0x00FF00 : 0xFF00FF;
        painter.color = color;
        const int x = 200 + (step * 37) % 1500;
        const int y = 200 + (step * 53) % 700;
        ++step;

        // Set before the move is injected, so that no frame goes untested. The mask drops the top
        // byte, which carries no colour.
        p->until_frame = [x, y, color](const base::Frame& frame)
        {
            uint32_t pixel;
            memcpy(&pixel, frame.frameDataAtPos(x, y), sizeof(pixel));
            return (pixel & 0xFFFFFF) == color;
        };

        proto::MouseEvent event;
        event.set_x(x);
        event.set_y(y);
        const auto start = Clock::now();
        p->session()->injectMouseEvent(event);
        p->loop().run();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        times.push_back(seconds);
        // Only the time from injection to the matching frame counts; the benchmark is registered
        // with manual time.
        state.SetIterationTime(seconds);
    }

    std::sort(times.begin(), times.end());
    if (!times.empty())
    {
        // With 100 sorted times these are the entries at index 50 and 90. The index stays below
        // the size even for a single time.
        state.counters["median_ms"] = 1000.0 * times[times.size() / 2];
        state.counters["p90_ms"] = 1000.0 * times[times.size() * 9 / 10];
    }
}

// The bare read of the whole screen through shared memory, as a capturer does at the least.
void BM_BareCapture(benchmark::State& state)
{
    Pipeline* p = pipeline();
    Display* display = p->painter();
    const int screen = DefaultScreen(display);

    XShmSegmentInfo segment{};
    // The image is made without data first, because its bytes_per_line gives the size of the
    // segment.
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                    static_cast<unsigned int>(DefaultDepth(display, screen)),
                                    ZPixmap, nullptr, &segment, kWidth, kHeight);
    segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * kHeight,
                           IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(display, &segment);
    // Makes sure the server has attached before the segment is marked for removal. From then on
    // the system frees it when both sides have detached, even if this program dies.
    XSync(display, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);

    for (auto _ : state)
    {
        // Waits for the server's reply, so the pixels are in the segment when it returns and the
        // time covers the whole copy.
        XShmGetImage(display, DefaultRootWindow(display), image, 0, 0, AllPlanes);
        benchmark::DoNotOptimize(image->data[0]);
    }

    XShmDetach(display, &segment);
    // This frees the image structure but not the shared memory, which is detached separately
    // through the address kept in the segment.
    XDestroyImage(image);
    shmdt(segment.shmaddr);
}

} // namespace

BENCHMARK(BM_BareCapture)->Unit(benchmark::kMillisecond);
// One iteration is already a fixed 3 s of serving, so the library must not choose a count of its
// own.
BENCHMARK(BM_Unchanged)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Typing)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullChange)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveToFrame)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
