// The whole system as a user runs it: the real host service (as root, in a mount namespace of its
// own so that its channels stay private) with its desktop agent and user interface on a private
// 1920x1080 Xvfb, and a desktop manage session of the client core logged in by SRP over
// 127.0.0.1. A workload drawn by this program's own X client changes the host's screen: a still
// desktop, typing 20 lines per second into a screen-wide terminal, a full-height text window
// scrolling by one line every 33 ms and ("scroll60") every 17 ms (both in the two-colour 9x15
// bitmap font of xfonts-base where it is there), the same window scrolling with its text drawn as a
// desktop draws it today ("scroll_aa": Xft, DejaVu Sans Mono at 11 pt, greyscale anti-aliasing, so
// many grey levels per glyph; skipped when the font is not there), a 640x360 video area, the whole
// screen panning a detailed picture 30 times per second ("full") and the whole screen of grain over
// a moving gradient 30 times per second ("noise", new detail in every frame). Per codec (VP8, VP9,
// zstd level 8 and level 1) and workload: decoded frames per second at the client, bytes per second
// received, host CPU (service and agent, in cores; the X server makes the agent's capture copies,
// so its CPU, which includes drawing the workload, is shown beside), the median time from a pointer
// move the client sends until its decoded frame shows the mark the workload paints under the
// pointer, and the frames that still arrive in the 2 s after the workload stops (a backlog shows
// there). For VP8 and VP9 the speed the host's encoder chose, as its log says: the last one, the
// changes during the workload and, for each round, the share of its time at each speed.
// BM_DrawnToUpdate: the time from a character-sized change drawn on the still desktop by a program
// of its own until the client decodes a picture that shows it, per codec (each in a session of its
// own, with the agent's CPU on the still desktop before its probes).
// Baselines of the same run: for the pointer, the same move made on the host's X server directly,
// until the mark is on its screen; for typing, the bytes of the codec alone (TypingBaseline: each
// typed line read back from the X server, narrowed to its changed pixels and encoded by itself).
// Each figure is the median of the rounds with the lowest and highest beside it; a table follows
// the benchmark output. The service's resident memory is taken too: its peak while a client reads
// each workload, and (BM_NeverReadingClient) its rise over the idle service while one client of
// each codec logs in on the noise workload, takes its first frame and never reads again.
//
// ORVEL_E2E_SECONDS (default 15) is the length of one round, ORVEL_E2E_ROUNDS (default 2) the
// number of rounds, ORVEL_E2E_PROBES (default 15) the pointer moves timed per round;
// ORVEL_E2E_PICTURES names a folder for the client's decoded picture after each workload;
// ORVEL_E2E_CLIENT_MBPS caps the rate (MB/s) at which the client reads what the host sends (a
// relay on 127.0.0.1, bench/throttled_link.h: a client slower than the stream); ORVEL_E2E_BUSY=1
// keeps a busy loop running on every core during the run (a loaded machine). Needs root.

#include "base/codec/video_encoder_vpx.h"
#include "base/codec/video_encoder_zstd.h"
#include "base/desktop/frame.h"
#include "base/desktop/frame_simple.h"
#include "base/desktop/pixel_format.h"
#include "base/desktop/x11/xvfb_test_util.h"
#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "bench/bench_util.h"
#include "bench/host_bench_util.h"
#include "bench/throttled_link.h"
#include "client/client_desktop.h"
#include "client/desktop_control_proxy.h"
#include "client/desktop_window.h"
#include "client/desktop_window_proxy.h"
#include "client/frame_factory_qimage.h"
#include "client/frame_qimage.h"
#include "client/status_window.h"
#include "client/status_window_proxy.h"

#include <benchmark/benchmark.h>

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr char16_t kUser[] = u"bench";

using Clock = std::chrono::steady_clock;

int envInt(const char* name, int fallback)
{
    const char* value = getenv(name);
    if (!value)
        return fallback;
    const int number = atoi(value);
    return number > 0 ? number : fallback;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The highest resident memory of a process while this lives, sampled every 20 ms on a thread of
// its own.
class ResidentPeak
{
public:
    explicit ResidentPeak(pid_t pid)
        : thread_([this, pid]()
          {
              std::unique_lock lock(lock_);
              do
              {
                  peak_ = std::max(peak_, bench::residentMiB(pid));
              } while (!stopped_.wait_for(lock, std::chrono::milliseconds(20),
                                          [this]() { return stop_; }));
          })
    {
    }

    ~ResidentPeak() { stop(); }

    double stop()
    {
        {
            std::lock_guard lock(lock_);
            stop_ = true;
        }
        stopped_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return peak_;
    }

private:
    std::mutex lock_;
    std::condition_variable stopped_;
    bool stop_ = false;
    double peak_ = 0;
    std::thread thread_;
};

// CPU seconds of each thread of process |pid|, by thread id.
std::map<pid_t, double> threadCpuSeconds(pid_t pid)
{
    std::map<pid_t, double> threads;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error))
    {
        const pid_t tid = atoi(entry.path().filename().c_str());
        if (tid > 0)
            threads[tid] = bench::cpuSecondsOfStat((entry.path() / "stat").string());
    }
    return threads;
}

// Where the threads of a process spend their time while this lives, by perf (when it is installed):
// samples of the function each thread runs, 499 a second.
class ThreadProfile
{
public:
    static constexpr int kRate = 499;

    explicit ThreadProfile(pid_t pid)
    {
        constexpr char kProgram[] = "/usr/bin/perf";
        char folder_template[] = "/tmp/orvel-e2e-perf-XXXXXX";
        if (access(kProgram, X_OK) != 0 || !mkdtemp(folder_template))
            return;
        folder_ = folder_template;
        const std::string data = (folder_ / "perf.data").string();
        const std::string target = std::to_string(pid);
        const std::string rate = std::to_string(kRate);
        perf_ = fork();
        if (perf_ == 0)
        {
            const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null >= 0)
            {
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
            execl(kProgram, kProgram, "record", "-q", "-F", rate.c_str(), "-p", target.c_str(),
                  "-o", data.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    ~ThreadProfile()
    {
        stop();
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }

    // Stops the recording; then the functions thread |tid| ran, most samples first, each with its
    // samples ("library function").
    std::vector<std::pair<int, std::string>> functions(pid_t tid)
    {
        stop();
        std::vector<std::pair<int, std::string>> result;
        if (!recorded_)
            return result;
        const std::string command = "/usr/bin/perf report -q -i " +
            (folder_ / "perf.data").string() + " --tid " + std::to_string(tid) +
            " --stdio -n --no-children -g none --sort dso,symbol 2>/dev/null";
        FILE* report = popen(command.c_str(), "r");
        if (!report)
            return result;
        char line[1024];
        while (fgets(line, sizeof(line), report))
        {
            // "    54.21%           509  libc.so.6   [.] __memmove_avx512_unaligned_erms"
            double percent = 0;
            int samples = 0;
            char library[256] = "";
            char kind[8] = "";
            int used = 0;
            if (sscanf(line, " %lf%% %d %255s %7s %n", &percent, &samples, library, kind,
                       &used) < 4 ||
                !used)
                continue;
            std::string function = line + used;
            // What follows the name: perf's empty columns.
            while (!function.empty() && strchr(" -\n", function.back()))
                function.pop_back();
            if (function.size() > 90)
                function = function.substr(0, 90);
            std::string name = library;
            const size_t slash = name.rfind('/');
            if (slash != std::string::npos)
                name = name.substr(slash + 1);
            // A library without symbols counts as one.
            if (function.empty() || function.rfind("0x", 0) == 0)
                function = "(no symbols)";
            bool merged = false;
            for (auto& [count, known] : result)
            {
                if (known == name + " " + function)
                {
                    count += samples;
                    merged = true;
                }
            }
            if (!merged)
                result.emplace_back(samples, name + " " + function);
        }
        pclose(report);
        std::sort(result.rbegin(), result.rend());
        return result;
    }

private:
    void stop()
    {
        if (perf_ <= 0)
            return;
        kill(perf_, SIGINT);
        int status = 0;
        waitpid(perf_, &status, 0);
        perf_ = -1;
        recorded_ = std::filesystem::exists(folder_ / "perf.data");
    }

    std::filesystem::path folder_;
    pid_t perf_ = -1;
    bool recorded_ = false;
};

//--------------------------------------------------------------------------------------------------
// The host's screen content.

enum class Workload { STILL = 0, TYPING = 1, SCROLL = 2, SCROLL_AA = 3, VIDEO = 4, FULL = 5,
                      NOISE = 6, SCROLL_FAST = 7 };

constexpr Workload kWorkloads[] = { Workload::STILL, Workload::TYPING, Workload::SCROLL,
                                    Workload::SCROLL_FAST, Workload::SCROLL_AA, Workload::VIDEO,
                                    Workload::FULL, Workload::NOISE };

const char* workloadName(Workload workload)
{
    switch (workload)
    {
        case Workload::STILL: return "still";
        case Workload::TYPING: return "typing";
        case Workload::SCROLL: return "scroll";
        case Workload::SCROLL_FAST: return "scroll60";
        case Workload::SCROLL_AA: return "scroll_aa";
        case Workload::VIDEO: return "video";
        case Workload::FULL: return "full";
        case Workload::NOISE: return "noise";
    }
    return "";
}

constexpr uint32_t kDesktopColor = 0x3A6EA5;
constexpr uint32_t kWindowColor = 0xFFFFFF;
constexpr uint32_t kTitleColor = 0x2B3A4A;
constexpr uint32_t kTextColor = 0x1A1A1A;
constexpr uint32_t kMarkColor = 0xFF00FF;
constexpr int kMarkSize = 24;

// Where the pointer goes for the latency probes: a strip that only the full-screen workload
// paints over, with consecutive places far enough apart that an old mark never counts.
constexpr int kProbeSpots[][2] = {
    { 1720, 160 }, { 1840, 420 }, { 1720, 680 }, { 1840, 940 }, { 1780, 300 }, { 1780, 800 },
};

// Value noise with a lattice of |cell| pixels that repeats every |width| x |height| (both
// multiples of |cell|); 0 to 1, the same for every run.
class PeriodicNoise
{
public:
    PeriodicNoise(int width, int height, int cell, uint32_t seed)
        : columns_(width / cell),
          rows_(height / cell),
          cell_(cell),
          values_(static_cast<size_t>(columns_) * static_cast<size_t>(rows_))
    {
        for (float& value : values_)
        {
            seed = seed * 1664525u + 1013904223u;
            value = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
        }
    }

    float at(int x, int y) const
    {
        const int cx = x / cell_;
        const int cy = y / cell_;
        const float fx = smooth(static_cast<float>(x % cell_) / static_cast<float>(cell_));
        const float fy = smooth(static_cast<float>(y % cell_) / static_cast<float>(cell_));
        const float top = lerp(value(cx, cy), value(cx + 1, cy), fx);
        const float bottom = lerp(value(cx, cy + 1), value(cx + 1, cy + 1), fx);
        return lerp(top, bottom, fy);
    }

private:
    static float smooth(float t) { return t * t * (3 - 2 * t); }
    static float lerp(float a, float b, float t) { return a + (b - a) * t; }
    float value(int column, int row) const
    {
        return values_[static_cast<size_t>(row % rows_) * static_cast<size_t>(columns_) +
                       static_cast<size_t>(column % columns_)];
    }

    const int columns_;
    const int rows_;
    const int cell_;
    std::vector<float> values_;
};

// A picture like a camera pan over a detailed scene: broad colour bands with texture down to a
// few pixels, repeating every |width| x |height| and stored twice as wide so that a window of it
// can be copied row by row. Red and blue are never both high, so no pixel looks like the mark.
std::vector<uint32_t> makePattern(int width, int height)
{
    constexpr double kTwoPi = 6.283185307179586;
    // Lattices that divide both 1920 x 1080 and 640 x 360.
    struct Octave
    {
        int cell;
        float weight;
    };
    constexpr Octave kOctaves[] = { { 40, 0.45f }, { 20, 0.25f }, { 8, 0.18f }, { 4, 0.12f } };
    std::vector<PeriodicNoise> red_noise;
    std::vector<PeriodicNoise> green_noise;
    uint32_t seed = 7;
    for (const Octave& octave : kOctaves)
    {
        red_noise.emplace_back(width, height, octave.cell, seed++);
        green_noise.emplace_back(width, height, octave.cell, seed++);
    }

    std::vector<uint32_t> pixels(static_cast<size_t>(2 * width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
    {
        const double fy = static_cast<double>(y) / height;
        for (int x = 0; x < width; ++x)
        {
            const double fx = static_cast<double>(x) / width;
            float red_detail = 0;
            float green_detail = 0;
            for (size_t i = 0; i < std::size(kOctaves); ++i)
            {
                red_detail += kOctaves[i].weight * red_noise[i].at(x, y);
                green_detail += kOctaves[i].weight * green_noise[i].at(x, y);
            }
            const double r =
                0.5 * (0.5 + 0.5 * std::sin(kTwoPi * (2 * fx + fy))) + 0.5 * red_detail;
            const double g =
                0.5 * (0.5 + 0.5 * std::sin(kTwoPi * 3 * fy + 1.3 * std::sin(kTwoPi * fx))) +
                0.5 * green_detail;
            const double b = 1.0 - r;
            const uint32_t pixel = (static_cast<uint32_t>(r * 200) << 16) |
                (static_cast<uint32_t>(g * 255) << 8) | static_cast<uint32_t>(b * 200);
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(2 * width);
            pixels[row + static_cast<size_t>(x)] = pixel;
            pixels[row + static_cast<size_t>(x + width)] = pixel;
        }
    }
    return pixels;
}

// The bare baseline of typing: each line the workload types, read back from the X server, narrowed
// to the pixels that changed, and encoded alone by a fresh encoder of each codec (the same
// classes and levels the host uses) on a frame that holds the screen. No capture, no service, no
// channel: bytes per typed line as the codec alone makes them.
class TypingBaseline
{
public:
    struct Result
    {
        double bytes_per_line = 0;
        int lines = 0;
    };

    void start(const base::Frame& screen)
    {
        std::lock_guard lock(lock_);
        screen_ = base::FrameSimple::create(screen.size(), base::PixelFormat::ARGB());
        screen_->copyPixelsFrom(screen.frameData(), screen.stride(),
                                base::Rect::makeSize(screen.size()));
        encoders_.clear();
        totals_.clear();
        encoders_.push_back(std::make_unique<base::VideoEncoderVPX>(proto::VIDEO_ENCODING_VP8));
        encoders_.push_back(std::make_unique<base::VideoEncoderVPX>(proto::VIDEO_ENCODING_VP9));
        encoders_.push_back(base::VideoEncoderZstd::create(base::PixelFormat::ARGB(), 8));
        encoders_.push_back(base::VideoEncoderZstd::create(base::PixelFormat::ARGB(), 1));
        // Each codec's first frame is its key picture of the whole screen.
        screen_->updatedRegion()->addRect(base::Rect::makeSize(screen_->size()));
        for (auto& encoder : encoders_)
        {
            proto::VideoPacket packet;
            encoder->encode(screen_.get(), &packet);
        }
        totals_.assign(encoders_.size(), Result());
    }

    // |pixels| (32-bit rows of |stride| bytes) now show at |rect|.
    void onLine(const base::Rect& rect, const uint8_t* pixels, int stride)
    {
        std::lock_guard lock(lock_);
        if (!screen_)
            return;
        int left = rect.right(), right = rect.left(), top = rect.bottom(), bottom = rect.top();
        for (int y = 0; y < rect.height(); ++y)
        {
            const uint32_t* now = reinterpret_cast<const uint32_t*>(
                pixels + static_cast<size_t>(y) * static_cast<size_t>(stride));
            uint32_t* was =
                reinterpret_cast<uint32_t*>(screen_->frameDataAtPos(rect.left(), rect.top() + y));
            for (int x = 0; x < rect.width(); ++x)
            {
                const uint32_t pixel = now[x] | 0xFF000000u;
                if (pixel == was[x])
                    continue;
                was[x] = pixel;
                left = std::min(left, rect.left() + x);
                right = std::max(right, rect.left() + x + 1);
                top = std::min(top, rect.top() + y);
                bottom = std::max(bottom, rect.top() + y + 1);
            }
        }
        if (left >= right)
            return;
        screen_->updatedRegion()->clear();
        screen_->updatedRegion()->addRect(base::Rect::makeLTRB(left, top, right, bottom));
        for (size_t i = 0; i < encoders_.size(); ++i)
        {
            proto::VideoPacket packet;
            if (!encoders_[i]->encode(screen_.get(), &packet))
                continue;
            Result& total = totals_[i];
            total.bytes_per_line = (total.bytes_per_line * total.lines +
                static_cast<double>(packet.ByteSizeLong())) / (total.lines + 1);
            ++total.lines;
        }
    }

    // In the order of kCodecs.
    std::vector<Result> results() const
    {
        std::lock_guard lock(lock_);
        return totals_;
    }

private:
    mutable std::mutex lock_;
    std::unique_ptr<base::Frame> screen_;
    std::vector<std::unique_ptr<base::VideoEncoder>> encoders_;
    std::vector<Result> totals_;
};

// Draws the workload into one full-screen window on a thread of its own, and paints the mark
// wherever the pointer moves, at once and again after every workload frame.
class Desktop
{
public:
    static std::unique_ptr<Desktop> create(const std::string& display_name)
    {
        Display* display = XOpenDisplay(display_name.c_str());
        if (!display)
            return nullptr;
        return std::unique_ptr<Desktop>(new Desktop(display));
    }

    ~Desktop()
    {
        stop_ = true;
        thread_.join();
        XShmDetach(display_, &segment_);
        XDestroyImage(image_);
        shmdt(segment_.shmaddr);
        if (font_)
            XFreeFont(display_, font_);
        if (aa_draw_)
        {
            XftColorFree(display_, DefaultVisual(display_, DefaultScreen(display_)),
                         DefaultColormap(display_, DefaultScreen(display_)), &aa_color_);
            XftDrawDestroy(aa_draw_);
        }
        if (aa_font_)
            XftFontClose(display_, aa_font_);
        XFreeGC(display_, gc_);
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

    TypingBaseline& typingBaseline() { return typing_baseline_; }
    Window window() const { return window_; }

    // Whether the anti-aliased text of SCROLL_AA can be drawn in its font.
    bool hasAntialiasedText() const { return aa_font_ != nullptr; }

    // Returns once the workload's first picture is on the screen.
    void setWorkload(Workload workload)
    {
        const int request = ++requested_;
        workload_ = workload;
        while (applied_.load() < request)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

private:
    explicit Desktop(Display* display)
        : display_(display),
          full_pattern_(makePattern(kWidth, kHeight)),
          video_pattern_(makePattern(kVideoWidth, kVideoHeight))
    {
        const int screen = DefaultScreen(display_);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = kDesktopColor;
        attributes.event_mask = PointerMotionMask;
        window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, kWidth, kHeight, 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        XGCValues values{};
        values.graphics_exposures = False;
        gc_ = XCreateGC(display_, window_, GCGraphicsExposures, &values);
        font_ = XLoadQueryFont(display_, "9x15");
        if (!font_)
        {
            // Smaller glyphs make typing and scrolling cheaper than a terminal's.
            fprintf(stderr, "end_to_end: no 9x15 font (xfonts-base); typing and scrolling are "
                    "lighter\n");
            font_ = XLoadQueryFont(display_, "fixed");
        }
        if (font_)
            XSetFont(display_, gc_, font_->fid);
        line_height_ = font_ ? font_->ascent + font_->descent + 3 : 18;
        ascent_ = font_ ? font_->ascent : 12;
        loadAntialiasedFont(screen);

        image_ = XShmCreateImage(display_, DefaultVisual(display_, screen),
                                 static_cast<unsigned int>(DefaultDepth(display_, screen)), ZPixmap,
                                 nullptr, &segment_, kWidth, kHeight);
        segment_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * kHeight,
                                IPC_CREAT | 0600);
        segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
        segment_.readOnly = False;
        XShmAttach(display_, &segment_);
        XMapRaised(display_, window_);
        XSync(display_, False);
        shmctl(segment_.shmid, IPC_RMID, nullptr);

        thread_ = std::thread([this]() { run(); });
    }

    // A terminal's or editor's font as a default desktop sets it: DejaVu Sans Mono at 11 pt on a
    // 96 dpi screen, greyscale anti-aliasing with slight hinting. Fontconfig gives another font
    // where that one is missing, so the family is checked.
    void loadAntialiasedFont(int screen)
    {
        constexpr char kFamily[] = "DejaVu Sans Mono";
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kFamily));
        FcPatternAddDouble(pattern, FC_SIZE, 11);
        FcPatternAddDouble(pattern, FC_DPI, 96);
        FcPatternAddBool(pattern, FC_ANTIALIAS, FcTrue);
        FcPatternAddInteger(pattern, FC_RGBA, FC_RGBA_NONE);
        FcPatternAddBool(pattern, FC_HINTING, FcTrue);
        FcPatternAddInteger(pattern, FC_HINT_STYLE, FC_HINT_SLIGHT);
        FcResult result = FcResultNoMatch;
        FcPattern* match = XftFontMatch(display_, screen, pattern, &result);
        FcPatternDestroy(pattern);
        FcChar8* family = nullptr;
        if (!match || FcPatternGetString(match, FC_FAMILY, 0, &family) != FcResultMatch ||
            strcmp(reinterpret_cast<const char*>(family), kFamily) != 0)
        {
            fprintf(stderr, "end_to_end: no %s font (fonts-dejavu-core); the anti-aliased scroll "
                    "is skipped\n", kFamily);
            if (match)
                FcPatternDestroy(match);
            return;
        }
        // The font owns |match| from here.
        aa_font_ = XftFontOpenPattern(display_, match);
        if (!aa_font_)
        {
            FcPatternDestroy(match);
            fprintf(stderr, "end_to_end: %s does not open; the anti-aliased scroll is skipped\n",
                    kFamily);
            return;
        }
        Visual* visual = DefaultVisual(display_, screen);
        const Colormap colormap = DefaultColormap(display_, screen);
        aa_draw_ = XftDrawCreate(display_, window_, visual, colormap);
        const XRenderColor color = {
            static_cast<unsigned short>(((kTextColor >> 16) & 0xFF) * 0x101),
            static_cast<unsigned short>(((kTextColor >> 8) & 0xFF) * 0x101),
            static_cast<unsigned short>((kTextColor & 0xFF) * 0x101), 0xFFFF
        };
        if (!aa_draw_ || !XftColorAllocValue(display_, visual, colormap, &color, &aa_color_))
        {
            fprintf(stderr, "end_to_end: no Xft drawing; the anti-aliased scroll is skipped\n");
            if (aa_draw_)
                XftDrawDestroy(aa_draw_);
            aa_draw_ = nullptr;
            XftFontClose(display_, aa_font_);
            aa_font_ = nullptr;
            return;
        }
        aa_line_height_ = aa_font_->ascent + aa_font_->descent;
        aa_ascent_ = aa_font_->ascent;
    }

    static constexpr int kVideoWidth = 640;
    static constexpr int kVideoHeight = 360;
    static constexpr int kVideoX = 640;
    static constexpr int kVideoY = 360;
    static constexpr int kTextX = 120;
    static constexpr int kTextY = 80;
    static constexpr int kTextWidth = 1100;
    static constexpr int kTextHeight = 760;
    // The terminal that typing goes into spans the screen.
    static constexpr int kTerminalX = 0;
    static constexpr int kTerminalWidth = kWidth;
    static constexpr int kScrollX = 300;
    static constexpr int kScrollWidth = 1300;
    static constexpr int kTitleHeight = 24;

    std::chrono::microseconds period(Workload workload) const
    {
        switch (workload)
        {
            case Workload::STILL: return std::chrono::microseconds(0);
            case Workload::TYPING: return std::chrono::microseconds(50000);
            case Workload::SCROLL_FAST: return std::chrono::microseconds(16667);
            default: return std::chrono::microseconds(33333);
        }
    }

    void run()
    {
        int applied = 0;
        Workload workload = Workload::STILL;
        Clock::time_point next = Clock::now();
        while (!stop_)
        {
            if (requested_.load() != applied)
            {
                applied = requested_.load();
                workload = workload_.load();
                step_ = 0;
                drawScene(workload);
                drawMark();
                XSync(display_, False);
                if (workload == Workload::TYPING)
                {
                    XImage* image =
                        XGetImage(display_, window_, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
                    if (image)
                    {
                        std::unique_ptr<base::Frame> screen = base::FrameSimple::create(
                            base::Size(kWidth, kHeight), base::PixelFormat::ARGB());
                        for (int y = 0; y < kHeight; ++y)
                        {
                            uint32_t* row =
                                reinterpret_cast<uint32_t*>(screen->frameDataAtPos(0, y));
                            const uint32_t* from = reinterpret_cast<const uint32_t*>(
                                image->data + static_cast<size_t>(y) *
                                                  static_cast<size_t>(image->bytes_per_line));
                            for (int x = 0; x < kWidth; ++x)
                                row[x] = from[x] | 0xFF000000u;
                        }
                        typing_baseline_.start(*screen);
                        XDestroyImage(image);
                    }
                }
                applied_ = applied;
                next = Clock::now() + period(workload);
            }

            while (XPending(display_))
            {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MotionNotify)
                    moveMark(event.xmotion.x, event.xmotion.y);
            }

            const bool periodic = period(workload).count() > 0;
            if (periodic && Clock::now() >= next)
            {
                ++step_;
                drawStep(workload);
                drawMark();
                XFlush(display_);
                next += period(workload);
                if (next < Clock::now())
                    next = Clock::now() + period(workload);
            }

            int timeout = 20;
            if (periodic)
            {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
                timeout = std::clamp(static_cast<int>(left.count()), 0, 20);
            }
            pollfd fd{ ConnectionNumber(display_), POLLIN, 0 };
            poll(&fd, 1, timeout);
        }
    }

    void fill(uint32_t color, int x, int y, int width, int height)
    {
        XSetForeground(display_, gc_, color);
        XFillRectangle(display_, window_, gc_, x, y, static_cast<unsigned int>(width),
                       static_cast<unsigned int>(height));
    }

    // A line of words that depends only on |number|.
    static std::string textLine(int number)
    {
        static const char* const kWords[] = { "the", "screen", "of", "a", "remote", "desktop",
                                              "changes", "while", "someone", "types", "text",
                                              "into", "an", "editor", "window", "and", "reads",
                                              "logs", "scrolling", "by", "quickly" };
        std::string line = std::to_string(number) + ": ";
        uint32_t seed = static_cast<uint32_t>(number) * 2654435761u + 12345u;
        const size_t length = 40 + seed % 80;
        while (line.size() < length)
        {
            seed = seed * 1103515245u + 12345u;
            line += kWords[(seed >> 8) % std::size(kWords)];
            line += ' ';
        }
        return line;
    }

    void drawText(int x, int y, const std::string& text, bool antialiased = false)
    {
        if (antialiased && aa_draw_)
        {
            XftDrawStringUtf8(aa_draw_, &aa_color_, aa_font_, x, y + aa_ascent_,
                              reinterpret_cast<const FcChar8*>(text.data()),
                              static_cast<int>(text.size()));
            return;
        }
        XSetForeground(display_, gc_, kTextColor);
        XDrawString(display_, window_, gc_, x, y + ascent_, text.data(),
                    static_cast<int>(text.size()));
    }

    void drawWindowFrame(int x, int y, int width, int height)
    {
        fill(kTitleColor, x, y, width, kTitleHeight);
        fill(kWindowColor, x, y + kTitleHeight, width, height - kTitleHeight);
    }

    int textRows() const { return (kTextHeight - kTitleHeight - 8) / line_height_; }

    // A terminal's lines of the outline font touch; the bitmap font's have room between them.
    int scrollLineHeight(Workload workload) const
    {
        return workload == Workload::SCROLL_AA && aa_font_ ? aa_line_height_ : line_height_;
    }

    void drawScene(Workload workload)
    {
        fill(kDesktopColor, 0, 0, kWidth, kHeight);
        switch (workload)
        {
            case Workload::STILL:
                drawWindowFrame(kTextX, kTextY, kTextWidth, kTextHeight);
                for (int row = 0; row < textRows(); ++row)
                    drawText(kTextX + 8, kTextY + kTitleHeight + 4 + row * line_height_,
                             textLine(row));
                break;

            case Workload::TYPING:
                drawWindowFrame(kTerminalX, kTextY, kTerminalWidth, kTextHeight);
                for (int row = 0; row < textRows(); ++row)
                    drawText(kTerminalX + 8, kTextY + kTitleHeight + 4 + row * line_height_,
                             textLine(row));
                break;

            case Workload::SCROLL:
            case Workload::SCROLL_FAST:
            case Workload::SCROLL_AA:
            {
                const bool antialiased = workload == Workload::SCROLL_AA;
                const int line_height = scrollLineHeight(workload);
                drawWindowFrame(kScrollX, 0, kScrollWidth, kHeight);
                for (int y = kTitleHeight + 4, row = 0; y + line_height <= kHeight;
                     y += line_height)
                    drawText(kScrollX + 8, y, textLine(row++), antialiased);
                scroll_line_ = (kHeight - kTitleHeight) / line_height;
            }
            break;

            case Workload::VIDEO:
            case Workload::FULL:
            case Workload::NOISE:
                drawStep(workload);
                break;
        }
    }

    void drawStep(Workload workload)
    {
        switch (workload)
        {
            case Workload::STILL:
                break;

            case Workload::TYPING:
            {
                // A new line where the oldest one was, one line every 50 ms.
                const int row = step_ % textRows();
                const int y = kTextY + kTitleHeight + 4 + row * line_height_;
                fill(kWindowColor, kTerminalX + 4, y, kTerminalWidth - 8, line_height_);
                drawText(kTerminalX + 8, y, textLine(textRows() + step_));
                XImage* image =
                    XGetImage(display_, window_, kTerminalX + 4, y, kTerminalWidth - 8,
                              static_cast<unsigned int>(line_height_), AllPlanes, ZPixmap);
                if (image)
                {
                    typing_baseline_.onLine(
                        base::Rect::makeXYWH(kTerminalX + 4, y, kTerminalWidth - 8, line_height_),
                        reinterpret_cast<const uint8_t*>(image->data), image->bytes_per_line);
                    XDestroyImage(image);
                }
            }
            break;

            case Workload::SCROLL:
            case Workload::SCROLL_FAST:
            case Workload::SCROLL_AA:
            {
                // The text moves up by one line and a new line appears at the bottom.
                const int line_height = scrollLineHeight(workload);
                const int top = kTitleHeight;
                const int bottom = kHeight - (kHeight - kTitleHeight) % line_height;
                XCopyArea(display_, window_, window_, gc_, kScrollX, top + line_height,
                          kScrollWidth, static_cast<unsigned int>(bottom - top - line_height),
                          kScrollX, top);
                fill(kWindowColor, kScrollX, bottom - line_height, kScrollWidth, line_height);
                drawText(kScrollX + 8, bottom - line_height, textLine(scroll_line_++),
                         workload == Workload::SCROLL_AA);
            }
            break;

            case Workload::VIDEO:
                putPattern(video_pattern_, kVideoWidth, kVideoHeight, kVideoX, kVideoY);
                break;

            case Workload::FULL:
                putPattern(full_pattern_, kWidth, kHeight, 0, 0);
                break;

            case Workload::NOISE:
                putNoise();
                break;
        }
    }

    // Grain over a gradient that moves: every frame brings new detail everywhere, as film grain
    // or a photo slideshow does. Red and blue are never both high, so no pixel looks like the mark.
    void putNoise()
    {
        for (int row = 0; row < kHeight; ++row)
        {
            uint32_t* line = reinterpret_cast<uint32_t*>(
                image_->data +
                static_cast<size_t>(row) * static_cast<size_t>(image_->bytes_per_line));
            for (int x = 0; x < kWidth; ++x)
            {
                noise_ ^= noise_ << 13;
                noise_ ^= noise_ >> 17;
                noise_ ^= noise_ << 5;
                const uint32_t grain = noise_ & 0x1F;
                const uint32_t r = static_cast<uint32_t>((x + step_ * 4) & 0x7F);
                const uint32_t g = static_cast<uint32_t>((row + step_ * 2) & 0xFF);
                const uint32_t b = static_cast<uint32_t>(((x + row) / 8) & 0x7F);
                line[x] = ((r ^ grain) << 16) | ((g ^ grain) << 8) | (b ^ grain);
            }
        }
        XShmPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, kWidth, kHeight, False);
    }

    // The periodic picture, moved by a few pixels per step, at (x, y).
    void putPattern(const std::vector<uint32_t>& pattern, int width, int height, int x, int y)
    {
        const int offset_x = (step_ * 7) % width;
        const int offset_y = (step_ * 3) % height;
        const size_t pattern_stride = static_cast<size_t>(2 * width);
        for (int row = 0; row < height; ++row)
        {
            const uint32_t* source = pattern.data() +
                static_cast<size_t>((row + offset_y) % height) * pattern_stride +
                static_cast<size_t>(offset_x);
            memcpy(image_->data +
                       static_cast<size_t>(row) * static_cast<size_t>(image_->bytes_per_line),
                   source, static_cast<size_t>(width) * sizeof(uint32_t));
        }
        XShmPutImage(display_, window_, gc_, image_, 0, 0, x, y, static_cast<unsigned int>(width),
                     static_cast<unsigned int>(height), False);
    }

    void moveMark(int x, int y)
    {
        if (mark_x_ >= 0)
            fill(kDesktopColor, mark_x_ - kMarkSize / 2, mark_y_ - kMarkSize / 2, kMarkSize,
                 kMarkSize);
        mark_x_ = x;
        mark_y_ = y;
        drawMark();
        XFlush(display_);
    }

    void drawMark()
    {
        if (mark_x_ >= 0)
            fill(kMarkColor, mark_x_ - kMarkSize / 2, mark_y_ - kMarkSize / 2, kMarkSize,
                 kMarkSize);
    }

    Display* display_;
    Window window_ = 0;
    GC gc_ = nullptr;
    XFontStruct* font_ = nullptr;
    int line_height_ = 18;
    int ascent_ = 12;
    XftFont* aa_font_ = nullptr;
    XftDraw* aa_draw_ = nullptr;
    XftColor aa_color_{};
    int aa_line_height_ = 17;
    int aa_ascent_ = 14;
    XShmSegmentInfo segment_{};
    XImage* image_ = nullptr;
    const std::vector<uint32_t> full_pattern_;
    const std::vector<uint32_t> video_pattern_;

    int step_ = 0;
    uint32_t noise_ = 2463534242u;
    int scroll_line_ = 0;
    int mark_x_ = -1;
    int mark_y_ = -1;

    TypingBaseline typing_baseline_;
    std::atomic<Workload> workload_{ Workload::STILL };
    std::atomic<int> requested_{ 0 };
    std::atomic<int> applied_{ 0 };
    std::atomic<bool> stop_{ false };
    std::thread thread_;
};

bool looksLikeMark(uint32_t pixel)
{
    const int red = static_cast<int>((pixel >> 16) & 0xFF);
    const int green = static_cast<int>((pixel >> 8) & 0xFF);
    const int blue = static_cast<int>(pixel & 0xFF);
    return red > 190 && blue > 190 && green < 70;
}

//--------------------------------------------------------------------------------------------------
// Drawn change to received update: a character-sized mark appears on the still desktop (or goes
// again), drawn by a program of its own as a typed character is, and the time runs until the
// client has a picture that shows it so. Places on the desktop's background that no other probe
// or workload of the still desktop uses.

constexpr int kDrawnSize = 14;
constexpr int kDrawnSpots[][2] = {
    { 1420, 160 }, { 1560, 330 }, { 1420, 500 }, { 1560, 670 }, { 1480, 860 }, { 1620, 980 },
};

// Whether |pixel_at| shows the drawn mark at (x, y) whole (|mark|) or not at all.
template <typename PixelAt>
bool showsDrawn(const PixelAt& pixel_at, int x, int y, bool mark)
{
    constexpr int kEdge = kDrawnSize / 2 - 2;
    for (const auto& [dx, dy] : { std::pair{ 0, 0 }, { -kEdge, -kEdge }, { kEdge, kEdge },
                                  { -kEdge, kEdge }, { kEdge, -kEdge } })
    {
        if (looksLikeMark(pixel_at(x + dx, y + dy)) != mark)
            return false;
    }
    return true;
}

// Draws the mark into the desktop's window through an X connection of its own.
class DrawnChange
{
public:
    static std::unique_ptr<DrawnChange> create(const std::string& display_name, Window window)
    {
        Display* display = XOpenDisplay(display_name.c_str());
        if (!display)
            return nullptr;
        return std::unique_ptr<DrawnChange>(new DrawnChange(display, window));
    }

    ~DrawnChange()
    {
        XFreeGC(display_, gc_);
        XCloseDisplay(display_);
    }

    // Returns once the X server has drawn it.
    void draw(int x, int y, bool mark)
    {
        XSetForeground(display_, gc_, mark ? kMarkColor : kDesktopColor);
        XFillRectangle(display_, window_, gc_, x - kDrawnSize / 2, y - kDrawnSize / 2, kDrawnSize,
                       kDrawnSize);
        XSync(display_, False);
    }

private:
    DrawnChange(Display* display, Window window)
        : display_(display),
          window_(window)
    {
        XGCValues values{};
        values.graphics_exposures = False;
        gc_ = XCreateGC(display_, window_, GCGraphicsExposures, &values);
    }

    Display* display_;
    Window window_;
    GC gc_ = nullptr;
};

//--------------------------------------------------------------------------------------------------
// The client: the session core with a window that counts frames and looks for the mark.

class BenchStatusWindow final : public client::StatusWindow
{
public:
    void onStarted(const std::u16string&) final {}
    void onStopped() final {}
    void onConnected(const client::PeerConfig&) final {}
    void onDisconnected(base::NetworkChannel::ErrorCode) final { ended = true; }
    void onAccessDenied(base::Authenticator::ErrorCode) final { ended = true; }
    void onRouterError(const client::RouterController::Error&) final { ended = true; }

    bool ended = false;
};

class BenchWindow final : public client::DesktopWindow
{
public:
    void showWindow(std::shared_ptr<client::DesktopControlProxy> proxy, const base::Version&) final
    {
        control = std::move(proxy);
    }
    void configRequired() final { config_required = true; }
    void setCapabilities(const std::string&, uint32_t) final {}
    void setScreenList(const proto::ScreenList&) final {}
    void setCursorPosition(const proto::CursorPosition&) final {}
    void setSystemInfo(const proto::system_info::SystemInfo&) final {}
    void setMetrics(const Metrics&) final {}
    std::unique_ptr<client::FrameFactory> frameFactory() final
    {
        return std::make_unique<client::FrameFactoryQImage>();
    }
    void setFrame(const base::Size&, std::shared_ptr<base::Frame> new_frame) final
    {
        frame = std::move(new_frame);
    }
    void drawFrame() final
    {
        ++frames;
        if (probe && frame && showsMark(probe->x, probe->y))
        {
            probe_done = secondsSince(probe->start);
            probe.reset();
        }
        if (drawn && frame && drawn->x < frame->size().width() &&
            drawn->y < frame->size().height() &&
            showsDrawn([this](int x, int y)
                       {
                           uint32_t pixel;
                           memcpy(&pixel, frame->frameDataAtPos(x, y), sizeof(pixel));
                           return pixel;
                       },
                       drawn->x, drawn->y, drawn->mark))
        {
            drawn_done = secondsSince(drawn->start);
            drawn.reset();
        }
    }
    void setMouseCursor(std::shared_ptr<base::MouseCursor>) final {}
    void onRecordingError(const std::string&) final {}

    bool showsMark(int x, int y) const
    {
        if (x + 6 >= frame->size().width() || y + 6 >= frame->size().height())
            return false;
        for (const auto& [dx, dy] : { std::pair{ 0, 0 }, { -6, -6 }, { 6, 6 }, { -6, 6 } })
        {
            uint32_t pixel;
            memcpy(&pixel, frame->frameDataAtPos(x + dx, y + dy), sizeof(pixel));
            if (!looksLikeMark(pixel))
                return false;
        }
        return true;
    }

    struct Probe
    {
        int x;
        int y;
        Clock::time_point start;
    };

    std::shared_ptr<client::DesktopControlProxy> control;
    std::shared_ptr<base::Frame> frame;
    int64_t frames = 0;
    bool config_required = false;
    std::optional<Probe> probe;
    std::optional<double> probe_done;

    struct Drawn
    {
        int x;
        int y;
        bool mark;
        Clock::time_point start;
    };
    std::optional<Drawn> drawn;
    std::optional<double> drawn_done;
};

struct Codec
{
    const char* name;
    proto::VideoEncoding encoding;
    uint32_t compress_ratio;
};

constexpr Codec kCodecs[] = {
    { "VP8", proto::VIDEO_ENCODING_VP8, 8 },
    { "VP9", proto::VIDEO_ENCODING_VP9, 8 },
    { "zstd8", proto::VIDEO_ENCODING_ZSTD, 8 },
    { "zstd1", proto::VIDEO_ENCODING_ZSTD, 1 },
};

// One desktop manage session with one codec.
class Session
{
public:
    Session(base::MessageLoop* loop, const Codec& codec, uint16_t port,
            const std::u16string& password)
        : loop_(loop),
          runner_(loop->taskRunner())
    {
        core_ = std::make_unique<client::ClientDesktop>(runner_);
        status_proxy_ = std::make_shared<client::StatusWindowProxy>(runner_, &status_);
        window_proxy_ = std::make_shared<client::DesktopWindowProxy>(runner_, &window_);
        core_->setStatusWindow(status_proxy_);
        core_->setDesktopWindow(window_proxy_);

        proto::DesktopConfig config;
        config.set_flags(proto::DesktopConfig::ENABLE_CURSOR_SHAPE);
        config.set_video_encoding(codec.encoding);
        config.set_compress_ratio(codec.compress_ratio);
        base::PixelFormat::ARGB().toProto(config.mutable_pixel_format());
        config.set_audio_encoding(proto::AUDIO_ENCODING_UNKNOWN);
        core_->setDesktopConfig(config);

        client::Config connect;
        connect.address_or_id = u"127.0.0.1";
        connect.port = port;
        connect.username = kUser;
        connect.password = password;
        connect.session_type = proto::SESSION_TYPE_DESKTOP_MANAGE;
        connect.computer_name = u"bench";
        core_->start(connect);
    }

    ~Session()
    {
        core_.reset();
        window_proxy_->dettach();
        status_proxy_->dettach();
        // Tasks the core posted to its windows run and are dropped.
        runFor(std::chrono::milliseconds(50));
    }

    // A first frame arrived, or the session ended or |timeout| passed first.
    bool waitFirstFrame(std::chrono::seconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (!window_.frames && !status_.ended && Clock::now() < deadline)
            runFor(std::chrono::milliseconds(20));
        return window_.frames > 0;
    }

    bool ended() const { return status_.ended; }

    void runFor(std::chrono::milliseconds duration)
    {
        runner_->postDelayedTask([this]() { loop_->quit(); }, duration);
        loop_->run();
    }

    int64_t frames() const { return window_.frames; }

    // The decoded picture as the client has it, to look at.
    void savePicture(const std::filesystem::path& file) const
    {
        if (auto* frame = dynamic_cast<client::FrameQImage*>(window_.frame.get()))
        {
            std::unique_lock<std::mutex> lock = frame->lock();
            frame->image().save(QString::fromStdString(file.string()));
        }
    }
    uint64_t bytes() { return core_->totalRx(); }

    // Seconds from drawing (or wiping) the mark at (x, y) on the host until a decoded frame shows
    // it so; empty when none did within two seconds.
    std::optional<double> drawnProbe(DrawnChange* change, int x, int y, bool mark)
    {
        window_.drawn_done.reset();
        window_.drawn = BenchWindow::Drawn{ x, y, mark, Clock::now() };
        change->draw(x, y, mark);
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (!window_.drawn_done && Clock::now() < deadline && !status_.ended)
            runFor(std::chrono::milliseconds(1));
        window_.drawn.reset();
        return window_.drawn_done;
    }

    // Seconds from sending a pointer move to (x, y) until a decoded frame shows the mark there;
    // empty when it did not within two seconds.
    std::optional<double> probe(int x, int y)
    {
        window_.probe_done.reset();
        window_.probe = BenchWindow::Probe{ x, y, Clock::now() };
        proto::MouseEvent event;
        event.set_x(x);
        event.set_y(y);
        core_->onMouseEvent(event);
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (!window_.probe_done && Clock::now() < deadline && !status_.ended)
            runFor(std::chrono::milliseconds(2));
        window_.probe.reset();
        return window_.probe_done;
    }

private:
    base::MessageLoop* loop_;
    std::shared_ptr<base::TaskRunner> runner_;
    BenchStatusWindow status_;
    BenchWindow window_;
    std::shared_ptr<client::StatusWindowProxy> status_proxy_;
    std::shared_ptr<client::DesktopWindowProxy> window_proxy_;
    std::unique_ptr<client::ClientDesktop> core_;
};

// A session that logs in, takes its first frame and then never reads again: its loop, on a
// thread of its own, stops running, so that what the host sends fills the socket's buffers and
// then whatever the host keeps for it.
class NeverReadingSession
{
public:
    NeverReadingSession(const Codec& codec, uint16_t port, const std::u16string& password)
        : thread_([this, &codec, port, password]()
          {
              base::MessageLoop loop(base::MessageLoop::TYPE_ASIO);
              auto session = std::make_unique<Session>(&loop, codec, port, password);
              const bool started = session->waitFirstFrame(std::chrono::seconds(15));
              std::unique_lock lock(lock_);
              state_ = started ? State::READING_NO_MORE : State::FAILED;
              changed_.notify_all();
              changed_.wait(lock, [this]() { return state_ == State::ENDING; });
              lock.unlock();
              session.reset();
          })
    {
    }

    ~NeverReadingSession()
    {
        {
            std::lock_guard lock(lock_);
            state_ = State::ENDING;
        }
        changed_.notify_all();
        thread_.join();
    }

    // The first frame arrived and reading stopped; false when the session did not get that far.
    bool waitStopped()
    {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [this]() { return state_ != State::STARTING; });
        return state_ == State::READING_NO_MORE;
    }

private:
    enum class State { STARTING, READING_NO_MORE, FAILED, ENDING };

    std::mutex lock_;
    std::condition_variable changed_;
    State state_ = State::STARTING;
    std::thread thread_;
};

//--------------------------------------------------------------------------------------------------
// The run.

// A speed an encoder of the service logged, and when: seconds of the day by the log's clock.
struct LoggedSpeed
{
    double at = 0;
    int speed = 0;
};

struct Figures
{
    std::vector<double> fps;
    std::vector<double> bytes_per_second;
    std::vector<double> host_cores;
    std::vector<double> agent_cores;
    // The X server: the workload's drawing and the agent's capture, whose copies into the shared
    // picture the server makes.
    std::vector<double> x_server_cores;
    std::vector<double> host_ms_per_frame;
    // The service alone, without its desktop agent.
    std::vector<double> service_ms_per_frame;
    std::vector<double> latency_ms;
    int lost_probes = 0;
    // Frames that arrived within 2 s after the workload stopped, and the time the last took.
    std::vector<double> frames_after_stop;
    std::vector<double> last_after_stop_ms;
    // The typing baseline's bytes per second for the codec alone.
    double bare_bytes_per_second = 0;
    // The service's peak resident memory in each round, MiB.
    std::vector<double> service_mib;
    // VP8/VP9: the speed the host's encoder had when the workload started (0: none logged yet),
    // and the speeds it chose during the workload, in order.
    int speed_before = 0;
    std::vector<LoggedSpeed> speeds;
    // The service's threads in the last round, ms of CPU per frame the client decoded, busiest
    // first, the main thread marked; and what the busiest of them ran, by perf: ms per frame of
    // each function.
    std::vector<std::pair<double, bool>> service_threads_ms;
    std::vector<std::pair<double, std::string>> busiest_functions_ms;
    // When the workload started and its rounds ended, by the log's clock.
    double started_at = 0;
    double ended_at = 0;
    // When each round began and ended, by the log's clock.
    std::vector<std::pair<double, double>> rounds;
};

// The service's resident memory (MiB) around a client that never reads.
struct MemoryFigures
{
    // Just before the client logged in, with the workload running.
    double before = 0;
    // The peak while it was logged in, and the last figure before it left.
    double peak = 0;
    double last = 0;
    // Two seconds after it left.
    double after = 0;
};

struct Rig
{
    std::unique_ptr<base::test::XvfbServer> xvfb;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<host::test::ServiceProcess> host;
    // Between the clients and the host when they read at a capped rate.
    std::unique_ptr<bench::ThrottledLink> link;
    std::u16string password;
    base::MessageLoop loop{ base::MessageLoop::TYPE_ASIO };
    std::unique_ptr<Session> session;
    int session_codec = -1;
    double bare_latency_ms = 0;
    std::map<std::pair<int, int>, Figures> results;
    std::map<int, MemoryFigures> memory_results;
    // The service's resident memory once it serves, before any client (MiB).
    double idle_mib = 0;
    bool ready = false;
    // Drawn change to received update, ms per probe, per codec.
    std::map<std::string, std::vector<double>> drawn_ms;
    std::map<std::string, int> drawn_lost;
    // The agent's CPU (share of one core) on the still desktop before the probes of each session.
    std::map<std::string, double> drawn_agent_still;
};

Rig* g_rig = nullptr;

int roundSeconds() { return envInt("ORVEL_E2E_SECONDS", 15); }
int roundCount() { return envInt("ORVEL_E2E_ROUNDS", 2); }
int probeCount() { return envInt("ORVEL_E2E_PROBES", 15); }

// Seconds of the day now, on the clock the service's log uses (local time).
double logClockNow()
{
    const auto now = std::chrono::system_clock::now();
    const time_t seconds = std::chrono::system_clock::to_time_t(now);
    tm local{};
    localtime_r(&seconds, &local);
    const double fraction = std::chrono::duration<double>(
        now - std::chrono::system_clock::from_time_t(seconds)).count();
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + fraction;
}

// The speeds the service's VP8/VP9 encoders logged so far, in order, with the time of each
// ("HH:MM:SS.mmm" at the start of its line).
std::vector<LoggedSpeed> loggedSpeeds(const Rig& rig)
{
    std::vector<LoggedSpeed> speeds;
    std::istringstream lines(rig.host->log("ravlin_host_service"));
    std::string line;
    while (std::getline(lines, line))
    {
        for (const char* marker : { "] VP8 speed ", "] VP9 speed " })
        {
            const size_t at = line.find(marker);
            if (at == std::string::npos)
                continue;
            int hours = 0, minutes = 0;
            double seconds = 0;
            LoggedSpeed speed;
            if (sscanf(line.c_str(), "%d:%d:%lf", &hours, &minutes, &seconds) == 3)
                speed.at = hours * 3600 + minutes * 60 + seconds;
            speed.speed = atoi(line.c_str() + at + strlen(marker));
            speeds.push_back(speed);
        }
    }
    return speeds;
}

// The share of the time from |from| to |to| (by the log's clock) at each speed, as the log tells
// it.
std::map<int, double> speedShares(const Figures& figures, double from, double to)
{
    std::map<int, double> shares;
    const double length = to - from;
    if (length <= 0)
        return shares;
    int speed = figures.speed_before;
    double since = from;
    for (const LoggedSpeed& change : figures.speeds)
    {
        if (change.at > from)
        {
            const double at = std::min(change.at, to);
            shares[speed] += (at - since) / length;
            since = at;
        }
        speed = change.speed;
    }
    shares[speed] += (to - since) / length;
    return shares;
}

// The share of the workload's time (warm-up and rounds) at each speed.
std::map<int, double> speedShares(const Figures& figures)
{
    return speedShares(figures, figures.started_at, figures.ended_at);
}

// Speeds from this one on are the fast ones that cost the most bytes on scrolled text.
constexpr int kFastSpeed = 10;

// The share of each round's time at kFastSpeed or faster.
std::vector<double> fastShares(const Figures& figures)
{
    std::vector<double> result;
    for (const auto& [from, to] : figures.rounds)
    {
        double fast = 0;
        for (const auto& [speed, share] : speedShares(figures, from, to))
        {
            if (speed >= kFastSpeed)
                fast += share;
        }
        result.push_back(fast);
    }
    return result;
}

bool setUp(Rig* rig)
{
    rig->xvfb = base::test::XvfbServer::start(base::Size(kWidth, kHeight));
    if (!rig->xvfb)
        return false;
    rig->desktop = Desktop::create(rig->xvfb->displayName());
    if (!rig->desktop)
        return false;
    rig->desktop->setWorkload(Workload::STILL);
    rig->password = bench::randomPassword();

    // The service takes the display of DISPLAY, which the Xvfb set, as its console session.
    rig->host = bench::startHostService("end_to_end", kUser, rig->password);
    rig->ready = rig->host != nullptr;
    if (rig->ready)
        rig->idle_mib = bench::residentMiB(rig->host->pid());
    if (rig->ready && envInt("ORVEL_E2E_CLIENT_MBPS", 0) > 0)
    {
        rig->link = bench::ThrottledLink::create(rig->host->port(),
                                                 envInt("ORVEL_E2E_CLIENT_MBPS", 0) * 1e6);
        rig->ready = rig->link != nullptr;
    }
    return rig->ready;
}

// Where the benchmark's clients connect: the host, or the relay that caps their reading.
uint16_t clientPort(const Rig& rig)
{
    return rig.link ? rig.link->port() : rig.host->port();
}

// A busy loop on every core while this lives.
class BusyLoops
{
public:
    BusyLoops()
    {
        const unsigned int cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned int i = 0; i < cores; ++i)
        {
            threads_.emplace_back([this]()
            {
                uint64_t counter = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    benchmark::DoNotOptimize(++counter);
            });
        }
    }

    ~BusyLoops()
    {
        stop_ = true;
        for (std::thread& thread : threads_)
            thread.join();
    }

private:
    std::atomic<bool> stop_{ false };
    std::vector<std::thread> threads_;
};

// A session with |codec|.
Session* sessionFor(Rig* rig, int codec)
{
    if (rig->session && rig->session_codec == codec && !rig->session->ended())
        return rig->session.get();
    rig->session.reset();
    rig->session_codec = -1;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline)
    {
        auto session = std::make_unique<Session>(&rig->loop, kCodecs[codec], clientPort(*rig),
                                                 rig->password);
        if (session->waitFirstFrame(std::chrono::seconds(15)))
        {
            rig->session = std::move(session);
            rig->session_codec = codec;
            return rig->session.get();
        }
        session.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    fprintf(stderr, "end_to_end: no session with %s: %s\n", kCodecs[codec].name,
            rig->host->errorOutput().c_str());
    return nullptr;
}

void BM_BareMoveToPixels(benchmark::State& state)
{
    Rig* rig = g_rig;
    if (!rig->ready)
    {
        state.SkipWithError("no host");
        return;
    }
    rig->desktop->setWorkload(Workload::STILL);
    Display* display = XOpenDisplay(rig->xvfb->displayName().c_str());
    std::vector<double> times;
    int spot = 0;
    for (auto _ : state)
    {
        const int x = kProbeSpots[spot % std::size(kProbeSpots)][0];
        const int y = kProbeSpots[spot % std::size(kProbeSpots)][1];
        ++spot;
        const auto start = Clock::now();
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XFlush(display);
        for (;;)
        {
            XImage* image =
                XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
            const bool marked =
                image && looksLikeMark(static_cast<uint32_t>(XGetPixel(image, 0, 0)));
            if (image)
                XDestroyImage(image);
            if (marked || secondsSince(start) > 2)
                break;
        }
        const double seconds = secondsSince(start);
        times.push_back(seconds * 1000);
        state.SetIterationTime(seconds);
    }
    XCloseDisplay(display);
    rig->bare_latency_ms = bench::median(times);
    bench::reportSpread(state, "latency_ms", times);
}

// The counters every server's workload reports.
void reportFigures(benchmark::State& state, const Figures& figures)
{
    bench::reportSpread(state, "fps", figures.fps);
    bench::reportSpread(state, "bytes_per_s", figures.bytes_per_second);
    bench::reportSpread(state, "host_cores", figures.host_cores);
    bench::reportSpread(state, "x_server_cores", figures.x_server_cores);
    bench::reportSpread(state, "host_ms_per_frame", figures.host_ms_per_frame);
    bench::reportSpread(state, "frames_after_stop", figures.frames_after_stop);
    state.counters["load_avg"] = bench::loadAverage();
}

// The 2 s after a workload stops: how many more frames |frames| counts while |wait| runs (for a
// few ms at a time), and when the last came; a server that kept a backlog shows it here.
template <typename Frames, typename Wait>
void measureAfterStop(Rig* rig, Figures* figures, const Frames& frames, const Wait& wait)
{
    rig->desktop->setWorkload(Workload::STILL);
    const int64_t frames_before = frames();
    const auto stop = Clock::now();
    double last_ms = 0;
    int64_t seen = frames_before;
    while (Clock::now() - stop < std::chrono::seconds(2))
    {
        wait(std::chrono::milliseconds(5));
        if (frames() != seen)
        {
            seen = frames();
            last_ms = secondsSince(stop) * 1000;
        }
    }
    figures->frames_after_stop.push_back(static_cast<double>(seen - frames_before));
    figures->last_after_stop_ms.push_back(last_ms);
}

// The last |count| lines of |text|.
std::string lastLines(const std::string& text, int count)
{
    size_t start = text.size();
    if (start > 0 && text[start - 1] == '\n')
        --start;
    for (int i = 0; i < count; ++i)
    {
        const size_t newline = start > 0 ? text.rfind('\n', start - 1) : std::string::npos;
        if (newline == std::string::npos)
            return text;
        start = newline;
    }
    return text.substr(start + 1);
}

// Whether the rig's desktop can draw |workload|; skips |state| when not (its reason is on stderr).
bool canDraw(benchmark::State& state, const Rig& rig, Workload workload)
{
    if (workload == Workload::SCROLL_AA && !rig.desktop->hasAntialiasedText())
    {
        state.SkipWithError("no anti-aliased font (fonts-dejavu-core)");
        return false;
    }
    return true;
}

void runEndToEnd(benchmark::State& state, int codec, Workload workload)
{
    Rig* rig = g_rig;
    if (!rig->ready)
    {
        state.SkipWithError("no host");
        return;
    }
    if (!canDraw(state, *rig, workload))
        return;
    Session* session = sessionFor(rig, codec);
    if (!session)
    {
        state.SkipWithError("no session");
        return;
    }

    Figures& figures = rig->results[{ codec, static_cast<int>(workload) }];
    const auto round_length = std::chrono::seconds(roundSeconds());
    const std::vector<LoggedSpeed> speeds_before = loggedSpeeds(*rig);
    figures.speed_before = speeds_before.empty() ? 0 : speeds_before.back().speed;
    figures.started_at = logClockNow();
    for (auto _ : state)
    {
        rig->desktop->setWorkload(workload);
        // The change of scene and the encoder's first frames are not part of the round.
        session->runFor(std::chrono::milliseconds(1500));

        for (int round = 0; round < roundCount(); ++round)
        {
            const pid_t agent = bench::agentPid(*rig->host);
            const double service_before = bench::cpuSecondsOf(rig->host->pid());
            const double agent_before = bench::cpuSecondsOf(agent);
            const double x_server_before = bench::cpuSecondsOf(rig->xvfb->pid());
            const int64_t frames_before = session->frames();
            const uint64_t bytes_before = session->bytes();
            const auto start = Clock::now();
            ResidentPeak service_memory(rig->host->pid());
            const std::map<pid_t, double> threads_before = threadCpuSeconds(rig->host->pid());
            // zstd's per-frame work is what a thread of the service can hold the pace to.
            std::optional<ThreadProfile> profile;
            if (kCodecs[codec].encoding == proto::VIDEO_ENCODING_ZSTD && round + 1 == roundCount())
                profile.emplace(rig->host->pid());
            const double round_start = logClockNow();
            session->runFor(round_length);
            figures.rounds.emplace_back(round_start, logClockNow());
            const double wall = secondsSince(start);
            figures.service_mib.push_back(service_memory.stop());
            const std::map<pid_t, double> threads_after = threadCpuSeconds(rig->host->pid());
            const double agent_cpu = bench::cpuSecondsOf(agent) - agent_before;
            const double service_cpu = bench::cpuSecondsOf(rig->host->pid()) - service_before;
            const double cpu = service_cpu + agent_cpu;
            const int64_t frames = session->frames() - frames_before;
            if (frames == 0)
            {
                // The figures of such a round say little by themselves; the logs say why.
                fprintf(stderr, "end_to_end: %s/%s: no frame in round %d (session %s, "
                        "load average %.2f); the service's log ends:\n%s\n"
                        "the desktop agent's:\n%s\n", kCodecs[codec].name,
                        workloadName(workload), round + 1, session->ended() ? "ended" : "open",
                        bench::loadAverage(),
                        lastLines(rig->host->log("ravlin_host_service"), 30).c_str(),
                        lastLines(rig->host->log("ravlin_desktop_agent"), 15).c_str());
            }
            figures.fps.push_back(static_cast<double>(frames) / wall);
            figures.bytes_per_second.push_back(
                static_cast<double>(session->bytes() - bytes_before) / wall);
            figures.host_cores.push_back(cpu / wall);
            figures.agent_cores.push_back(agent_cpu / wall);
            figures.x_server_cores.push_back(
                (bench::cpuSecondsOf(rig->xvfb->pid()) - x_server_before) / wall);
            if (frames > 0)
            {
                figures.host_ms_per_frame.push_back(1000 * cpu / static_cast<double>(frames));
                figures.service_ms_per_frame.push_back(1000 * service_cpu /
                                                       static_cast<double>(frames));
                const double per_frame = 1000 / static_cast<double>(frames);
                std::vector<std::pair<double, pid_t>> threads;
                for (const auto& [tid, seconds] : threads_after)
                {
                    const auto before = threads_before.find(tid);
                    const double used =
                        seconds - (before == threads_before.end() ? 0 : before->second);
                    if (used > 0)
                        threads.emplace_back(used * per_frame, tid);
                }
                std::sort(threads.rbegin(), threads.rend());
                figures.service_threads_ms.clear();
                for (const auto& [ms, tid] : threads)
                    figures.service_threads_ms.emplace_back(ms, tid == rig->host->pid());
                if (profile && !threads.empty())
                {
                    figures.busiest_functions_ms.clear();
                    for (const auto& [samples, function] :
                         profile->functions(threads.front().second))
                    {
                        figures.busiest_functions_ms.emplace_back(
                            samples * per_frame / ThreadProfile::kRate, function);
                    }
                }
            }

            // Pointer moves, after the round so that they do not change its figures.
            std::vector<double> latencies;
            for (int i = 0; i < probeCount(); ++i)
            {
                const auto& spot = kProbeSpots[static_cast<size_t>(i) % std::size(kProbeSpots)];
                const std::optional<double> seconds = session->probe(spot[0], spot[1]);
                if (seconds)
                    latencies.push_back(*seconds * 1000);
                else
                    ++figures.lost_probes;
                // Moves arrive at different points of the host's capture period.
                session->runFor(std::chrono::milliseconds(97 + 13 * (i % 4)));
            }
            if (!latencies.empty())
                figures.latency_ms.push_back(bench::median(latencies));
        }
        state.SetIterationTime(static_cast<double>(roundCount() * roundSeconds()));

        if (workload == Workload::TYPING)
        {
            // Lines are typed every 50 ms.
            const auto bare = rig->desktop->typingBaseline().results();
            if (static_cast<size_t>(codec) < bare.size())
                figures.bare_bytes_per_second =
                    bare[static_cast<size_t>(codec)].bytes_per_line * 20;
        }

        figures.ended_at = logClockNow();
        const std::vector<LoggedSpeed> speeds = loggedSpeeds(*rig);
        if (speeds.size() > speeds_before.size())
            figures.speeds.assign(
                speeds.begin() + static_cast<std::ptrdiff_t>(speeds_before.size()), speeds.end());

        if (workload != Workload::STILL)
        {
            // The workload stops: what still arrives is frames the host had queued or encoded
            // before; a link that kept a backlog shows it here.
            measureAfterStop(rig, &figures, [session]() { return session->frames(); },
                             [session](std::chrono::milliseconds time) { session->runFor(time); });
        }

        if (const char* folder = getenv("ORVEL_E2E_PICTURES"))
        {
            session->savePicture(std::filesystem::path(folder) /
                                 (std::string(kCodecs[codec].name) + "_" +
                                  workloadName(workload) + ".png"));
        }
    }

    reportFigures(state, figures);
    bench::reportSpread(state, "agent_cores", figures.agent_cores);
    bench::reportSpread(state, "latency_ms", figures.latency_ms);
    if (rig->bare_latency_ms > 0 && !figures.latency_ms.empty())
        state.counters["latency_vs_bare"] =
            bench::median(figures.latency_ms) / rig->bare_latency_ms;
    state.counters["lost_probes"] = figures.lost_probes;
    bench::reportSpread(state, "service_mib", figures.service_mib);
    if (figures.bare_bytes_per_second > 0)
    {
        state.counters["bare_bytes_per_s"] = figures.bare_bytes_per_second;
        state.counters["bytes_vs_bare"] =
            bench::median(figures.bytes_per_second) / figures.bare_bytes_per_second;
    }
    if (kCodecs[codec].encoding != proto::VIDEO_ENCODING_ZSTD)
    {
        state.counters["speed_last"] =
            figures.speeds.empty() ? figures.speed_before : figures.speeds.back().speed;
        state.counters["speed_changes"] = static_cast<double>(figures.speeds.size());
        bench::reportSpread(state, "fast_speed_share", fastShares(figures));
    }
    bench::reportSpread(state, "service_ms_per_frame", figures.service_ms_per_frame);
}

int drawnProbeCount() { return 2 * probeCount(); }

// Between probes: long enough for the host to go idle, and at different points of its capture
// period.
std::chrono::milliseconds drawnProbeGap(int i)
{
    return std::chrono::milliseconds(61 + 23 * (i % 5));
}

// Nanoseconds process |pid| has run on a CPU, all its threads: finer than the clock ticks of
// its stat, which an idle process hardly ever reaches.
double cpuNanosecondsOf(pid_t pid)
{
    double total = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error))
    {
        std::ifstream schedstat(task.path() / "schedstat");
        double ns = 0;
        if (schedstat >> ns)
            total += ns;
    }
    return total;
}

void reportDrawn(benchmark::State& state, const std::vector<double>& times, int lost)
{
    bench::reportSpread(state, "drawn_to_update_ms", times);
    state.counters["lost"] = lost;
    state.counters["load_avg"] = bench::loadAverage();
}

// Drawn change to the update a client of |codec| decodes, on the still desktop.
void runDrawnToUpdate(benchmark::State& state, int codec)
{
    Rig* rig = g_rig;
    if (!rig->ready)
    {
        state.SkipWithError("no host");
        return;
    }
    Session* session = sessionFor(rig, codec);
    std::unique_ptr<DrawnChange> change =
        DrawnChange::create(rig->xvfb->displayName(), rig->desktop->window());
    if (!session || !change)
    {
        state.SkipWithError("no session");
        return;
    }

    std::vector<double>& times = rig->drawn_ms[kCodecs[codec].name];
    int& lost = rig->drawn_lost[kCodecs[codec].name];
    for (auto _ : state)
    {
        rig->desktop->setWorkload(Workload::STILL);
        session->runFor(std::chrono::milliseconds(1500));
        // What the still screen costs the agent of this session.
        const pid_t agent = bench::agentPid(*rig->host);
        const double agent_before = cpuNanosecondsOf(agent);
        const auto still_start = Clock::now();
        session->runFor(std::chrono::seconds(5));
        const double agent_still =
            (cpuNanosecondsOf(agent) - agent_before) / 1e9 / secondsSince(still_start);
        rig->drawn_agent_still[kCodecs[codec].name] = agent_still;
        state.counters["agent_still_cores"] = agent_still;
        const auto start = Clock::now();
        for (int i = 0; i < drawnProbeCount(); ++i)
        {
            const auto& spot = kDrawnSpots[static_cast<size_t>(i / 2) % std::size(kDrawnSpots)];
            const std::optional<double> seconds =
                session->drawnProbe(change.get(), spot[0], spot[1], i % 2 == 0);
            if (seconds)
                times.push_back(*seconds * 1000);
            else
                ++lost;
            session->runFor(drawnProbeGap(i));
        }
        state.SetIterationTime(secondsSince(start));
    }
    reportDrawn(state, times, lost);
}

// A client of |codec| that never reads, on the noise workload, beside no other client: the
// service's resident memory before it logs in, at its peak while it is there, and after it left.
void runNeverReading(benchmark::State& state, int codec)
{
    Rig* rig = g_rig;
    if (!rig->ready)
    {
        state.SkipWithError("no host");
        return;
    }
    rig->session.reset();
    rig->session_codec = -1;

    MemoryFigures& figures = rig->memory_results[codec];
    for (auto _ : state)
    {
        rig->desktop->setWorkload(Workload::NOISE);
        // What the service keeps with no client while the screen changes.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        figures.before = bench::residentMiB(rig->host->pid());

        const auto start = Clock::now();
        {
            ResidentPeak service_memory(rig->host->pid());
            NeverReadingSession client(kCodecs[codec], rig->host->port(), rig->password);
            if (!client.waitStopped())
            {
                state.SkipWithError("no session");
                return;
            }
            std::this_thread::sleep_for(std::chrono::seconds(roundSeconds()));
            figures.last = bench::residentMiB(rig->host->pid());
            figures.peak = service_memory.stop();
        }
        state.SetIterationTime(secondsSince(start));

        rig->desktop->setWorkload(Workload::STILL);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        figures.after = bench::residentMiB(rig->host->pid());
    }

    state.counters["idle_mib"] = rig->idle_mib;
    state.counters["before_mib"] = figures.before;
    state.counters["peak_mib"] = figures.peak;
    state.counters["rise_over_idle_mib"] = figures.peak - rig->idle_mib;
    state.counters["rise_over_before_mib"] = figures.peak - figures.before;
    state.counters["after_mib"] = figures.after;
    state.counters["load_avg"] = bench::loadAverage();
}

std::string spread(const std::vector<double>& values, double scale, int precision)
{
    if (values.empty())
        return "-";
    char text[96];
    snprintf(text, sizeof(text), "%.*f [%.*f-%.*f]", precision, bench::median(values) * scale,
             precision, *std::min_element(values.begin(), values.end()) * scale, precision,
             *std::max_element(values.begin(), values.end()) * scale);
    return text;
}

void printTable(const Rig& rig)
{
    printf("\nEnd to end at %dx%d, %d round(s) of %d s, %d pointer moves per round; "
           "bare move-to-pixels on the host: %.2f ms; load average now %.2f; client reads %s; %s\n",
           kWidth, kHeight, roundCount(), roundSeconds(), probeCount(), rig.bare_latency_ms,
           bench::loadAverage(),
           rig.link ? (std::to_string(envInt("ORVEL_E2E_CLIENT_MBPS", 0)) + " MB/s at most").c_str()
                    : "as fast as it can",
           envInt("ORVEL_E2E_BUSY", 0) > 0 ? "a busy loop on every core" : "no busy loops");
    printf("%-9s %-6s %-20s %-26s %-20s %-12s %-10s %-16s %-24s %-12s %-22s %-16s %s\n", "workload",
           "codec", "fps med [min-max]", "KB/s med [min-max]", "host cores", "of it agent",
           "X server", "host ms/frame", "latency ms med [min-max]", "bare KB/s",
           "after stop: frames/ms", "service MiB peak", "service ms/frame");
    auto print_row = [](const char* workload, const char* codec, const Figures& figures)
    {
        std::string latency = spread(figures.latency_ms, 1, 1);
        if (figures.lost_probes)
            latency += " lost " + std::to_string(figures.lost_probes);
        char agent[32] = "-";
        if (!figures.agent_cores.empty())
            snprintf(agent, sizeof(agent), "%.2f", bench::median(figures.agent_cores));
        char x_server[32] = "-";
        if (!figures.x_server_cores.empty())
            snprintf(x_server, sizeof(x_server), "%.2f", bench::median(figures.x_server_cores));
        char per_frame[32] = "-";
        if (!figures.host_ms_per_frame.empty())
            snprintf(per_frame, sizeof(per_frame), "%.1f",
                     bench::median(figures.host_ms_per_frame));
        char bare[32] = "-";
        if (figures.bare_bytes_per_second > 0)
            snprintf(bare, sizeof(bare), "%.1f", figures.bare_bytes_per_second * 1e-3);
        char after_stop[48] = "-";
        if (!figures.frames_after_stop.empty())
        {
            snprintf(after_stop, sizeof(after_stop), "%.0f / %.0f",
                     bench::median(figures.frames_after_stop),
                     *std::max_element(figures.last_after_stop_ms.begin(),
                                       figures.last_after_stop_ms.end()));
        }
        printf("%-9s %-6s %-20s %-26s %-20s %-12s %-10s %-16s %-24s %-12s %-22s %-16s %s\n",
               workload, codec,
               spread(figures.fps, 1, 1).c_str(), spread(figures.bytes_per_second, 1e-3, 1).c_str(),
               spread(figures.host_cores, 1, 2).c_str(), agent, x_server, per_frame,
               latency.c_str(), bare, after_stop, spread(figures.service_mib, 1, 0).c_str(),
               spread(figures.service_ms_per_frame, 1, 1).c_str());
    };
    for (const auto& [key, figures] : rig.results)
        print_row(workloadName(static_cast<Workload>(key.second)), kCodecs[key.first].name,
                  figures);

    printf("\nThe speed the host's VP8/VP9 encoder chose (its log): at the start of the workload, "
           "the share of the workload's time (warm-up and rounds) at each speed, the shares in "
           "each round, and every speed it went to\n");
    for (const auto& [key, figures] : rig.results)
    {
        if (kCodecs[key.first].encoding == proto::VIDEO_ENCODING_ZSTD)
            continue;
        std::string shares;
        for (const auto& [speed, share] : speedShares(figures))
        {
            char text[32];
            snprintf(text, sizeof(text), "%s%d: %.0f%%", shares.empty() ? "" : ", ", speed,
                     share * 100);
            shares += text;
        }
        printf("%-9s %-6s start %-3d changes %-4zu time at %s\n",
               workloadName(static_cast<Workload>(key.second)), kCodecs[key.first].name,
               figures.speed_before, figures.speeds.size(), shares.empty() ? "-" : shares.c_str());
        for (size_t round = 0; round < figures.rounds.size(); ++round)
        {
            std::string round_shares;
            for (const auto& [speed, share] :
                 speedShares(figures, figures.rounds[round].first, figures.rounds[round].second))
            {
                if (share < 0.005)
                    continue;
                char text[32];
                snprintf(text, sizeof(text), "%s%d: %.0f%%", round_shares.empty() ? "" : ", ",
                         speed, share * 100);
                round_shares += text;
            }
            const double fps = round < figures.fps.size() ? figures.fps[round] : 0;
            const double bytes =
                round < figures.bytes_per_second.size() ? figures.bytes_per_second[round] : 0;
            printf("                 round %zu: %.1f fps, %.0f KB/s, at %d or faster %.0f%%; "
                   "time at %s\n",
                   round + 1, fps, bytes * 1e-3, kFastSpeed, fastShares(figures)[round] * 100,
                   round_shares.c_str());
        }
        std::string path;
        for (size_t i = 0; i < figures.speeds.size(); ++i)
        {
            path += (i % 40 ? " " : (i ? "\n                 " : "                 "));
            path += std::to_string(figures.speeds[i].speed);
        }
        if (!path.empty())
            printf("%s\n", path.c_str());
    }

    printf("\nThe service's threads (last round): ms of CPU per decoded frame, busiest first "
           "(m: its main thread); for zstd, what the busiest ran per frame (perf, functions of "
           "0.2 ms and more)\n");
    for (const auto& [key, figures] : rig.results)
    {
        if (figures.service_threads_ms.empty())
            continue;
        std::string threads;
        for (size_t i = 0; i < figures.service_threads_ms.size() && i < 8; ++i)
        {
            const auto& [ms, main] = figures.service_threads_ms[i];
            if (ms < 0.05)
                break;
            char text[32];
            snprintf(text, sizeof(text), "%s%.1f%s", i ? ", " : "", ms, main ? "m" : "");
            threads += text;
        }
        printf("%-9s %-6s %s\n", workloadName(static_cast<Workload>(key.second)),
               kCodecs[key.first].name, threads.c_str());
        for (const auto& [ms, function] : figures.busiest_functions_ms)
        {
            if (ms >= 0.2)
                printf("                  %6.1f  %s\n", ms, function.c_str());
        }
    }

    if (rig.memory_results.empty())
        return;
    printf("\nA client that never reads, noise workload, %d s; the service's resident MiB, idle at "
           "start %.1f\n", roundSeconds(), rig.idle_mib);
    printf("%-6s %-14s %-10s %-16s %-10s %-10s\n", "codec", "before login", "peak",
           "peak over idle", "last", "after");
    for (const auto& [codec, figures] : rig.memory_results)
    {
        printf("%-6s %-14.1f %-10.1f %-16.1f %-10.1f %-10.1f\n", kCodecs[codec].name,
               figures.before, figures.peak, figures.peak - rig.idle_mib, figures.last,
               figures.after);
    }
}

// The drawn-change figures: median with the 10th and 90th percentiles and the extremes, ms.
void printDrawnTable(const Rig& rig)
{
    printf("\nDrawn change to received update on the still desktop, %d probes each (mark drawn and "
           "wiped), ms; load average now %.2f\n", drawnProbeCount(), bench::loadAverage());
    printf("%-12s %-8s %-8s %-8s %-8s %-8s %-6s %s\n", "server", "median", "p10", "p90", "min",
           "max", "lost", "agent_still_%");
    for (const auto& [name, values] : rig.drawn_ms)
    {
        if (values.empty())
            continue;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        auto at = [&sorted](double fraction)
        {
            return sorted[static_cast<size_t>(
                fraction * static_cast<double>(sorted.size() - 1) + 0.5)];
        };
        const auto lost = rig.drawn_lost.find(name);
        const auto still = rig.drawn_agent_still.find(name);
        const std::string agent_still = still == rig.drawn_agent_still.end()
            ? std::string("-") : std::to_string(100 * still->second).substr(0, 5);
        printf("%-12s %-8.1f %-8.1f %-8.1f %-8.1f %-8.1f %-6d %s\n", name.c_str(),
               bench::median(values), at(0.1), at(0.9), sorted.front(), sorted.back(),
               lost == rig.drawn_lost.end() ? 0 : lost->second, agent_still.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    Rig rig;
    g_rig = &rig;
    setUp(&rig);

    benchmark::RegisterBenchmark("BM_BareMoveToPixels", BM_BareMoveToPixels)
        ->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (int codec = 0; codec < static_cast<int>(std::size(kCodecs)); ++codec)
    {
        for (Workload workload : kWorkloads)
        {
            const std::string name = std::string("BM_EndToEnd/") + kCodecs[codec].name + "/" +
                workloadName(workload);
            benchmark::RegisterBenchmark(name.c_str(), [codec, workload](benchmark::State& state)
            {
                runEndToEnd(state, codec, workload);
            })->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
        }
    }
    for (int codec = 0; codec < static_cast<int>(std::size(kCodecs)); ++codec)
    {
        const std::string name = std::string("BM_NeverReadingClient/") + kCodecs[codec].name;
        benchmark::RegisterBenchmark(name.c_str(), [codec](benchmark::State& state)
        {
            runNeverReading(state, codec);
        })->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    }

    for (int codec = 0; codec < static_cast<int>(std::size(kCodecs)); ++codec)
    {
        const std::string name = std::string("BM_DrawnToUpdate/") + kCodecs[codec].name;
        benchmark::RegisterBenchmark(name.c_str(), [codec](benchmark::State& state)
        {
            runDrawnToUpdate(state, codec);
        })->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    }

    std::optional<BusyLoops> busy;
    if (envInt("ORVEL_E2E_BUSY", 0) > 0)
        busy.emplace();
    const int result = bench::runBenchmarks(argc, argv);
    busy.reset();
    if (!rig.results.empty() || !rig.memory_results.empty())
        printTable(rig);
    if (!rig.drawn_ms.empty())
        printDrawnTable(rig);

    rig.session.reset();
    rig.host.reset();
    rig.desktop.reset();
    rig.xvfb.reset();
    return result;
}
