// Painting of the desktop widget: a decoded 1920x1080 frame into a 1280x720 widget (scaled with
// smooth filtering, as the window shows a fitted picture) and at 100 %, on a real X server (the
// DISPLAY of the run, an Xvfb), against a bare QPainter::drawImage of the same image into an
// image of the widget's size. Also the time from a mouse event on the widget to its protocol
// event, and to its message at the host's end of a real session over 127.0.0.1. Run with DISPLAY
// set and QT_QPA_PLATFORM=xcb.

#include "base/codec/video_encoder_vpx.h"
#include "base/desktop/frame.h"
#include "base/desktop/frame_aligned.h"
#include "base/desktop/geometry.h"
#include "base/desktop/pixel_format.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "bench/bench_util.h"
#include "client/client_test_util.h"
#include "client/frame_factory_qimage.h"
#include "client/frame_qimage.h"
#include "client/ui/desktop_widget.h"
#include "client/ui/qt_desktop_window.h"
#include "proto/serialization.h"
#include "qt_base/application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>

namespace {

std::shared_ptr<base::Frame> testFrame()
{
    std::shared_ptr<base::Frame> frame =
        client::FrameFactoryQImage().allocateFrame(base::Size(1920, 1080));
    for (int y = 0; y < 1080; ++y)
    {
        uint32_t* row = reinterpret_cast<uint32_t*>(frame->frameData() + y * frame->stride());
        for (int x = 0; x < 1920; ++x)
            row[x] = 0xFF000000u | static_cast<uint32_t>((x * 7) ^ (y * 13)) * 0x010203u;
    }
    return frame;
}

void paintWidget(benchmark::State& state, QSize size)
{
    QWidget window;
    client::DesktopWidget* widget = new client::DesktopWidget(&window);
    widget->resize(size);
    window.resize(size);
    widget->setDesktopFrame(testFrame());
    window.show();
    QApplication::processEvents();

    for (auto _ : state)
    {
        widget->repaint();
        QApplication::processEvents();
    }

    state.counters["paints_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void paintBare(benchmark::State& state, QSize size, bool smooth)
{
    std::shared_ptr<base::Frame> frame = testFrame();
    const QImage& image = static_cast<client::FrameQImage*>(frame.get())->image();
    QImage target(size, QImage::Format_RGB32);

    for (auto _ : state)
    {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        painter.drawImage(target.rect(), image);
    }

    state.counters["paints_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WidgetScaled(benchmark::State& state) { paintWidget(state, QSize(1280, 720)); }
void BM_BareScaledSmooth(benchmark::State& state) { paintBare(state, QSize(1280, 720), true); }
void BM_BareScaledFast(benchmark::State& state) { paintBare(state, QSize(1280, 720), false); }
void BM_Widget100(benchmark::State& state) { paintWidget(state, QSize(1920, 1080)); }
void BM_Bare100(benchmark::State& state) { paintBare(state, QSize(1920, 1080), true); }

// A mouse move delivered to the widget until its protocol event comes out.
void BM_MouseToEvent(benchmark::State& state)
{
    QWidget window;
    client::DesktopWidget* widget = new client::DesktopWidget(&window);
    widget->resize(1280, 720);
    widget->setDesktopFrame(testFrame());
    int events = 0;
    QObject::connect(widget, &client::DesktopWidget::sig_mouseEvent,
                     [&](const proto::MouseEvent&) { ++events; });

    int x = 0;
    for (auto _ : state)
    {
        x = (x + 1) % 1280;
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 100), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    if (events != static_cast<int>(state.iterations()))
        state.SkipWithError("events lost");
}

// The host's end of a desktop session: counts the client's mouse messages as they arrive.
class MouseCounter final : public base::NetworkChannel::Listener
{
public:
    std::atomic<int> mouse_events{ 0 };

    void onConnected() final {}
    void onDisconnected(base::NetworkChannel::ErrorCode) final {}
    void onMessageReceived(const base::ByteArray& buffer) final
    {
        proto::ClientToHost message;
        if (base::parse(buffer, &message) && message.has_mouse_event())
            mouse_events.fetch_add(1, std::memory_order_release);
    }
    void onMessageWritten(size_t) final {}
};

void runOn(base::Thread* thread, const std::function<void()>& task)
{
    std::promise<void> done;
    thread->taskRunner()->postTask([&]()
    {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

bool processUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done())
    {
        if (timer.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A mouse move on the desktop widget of a running session window until the host's socket end
// has its message: widget, window, control proxy, IO thread, encryption, loopback, decryption.
void BM_MouseToSocket(benchmark::State& state)
{
    base::Thread host_thread;
    host_thread.start(base::MessageLoop::TYPE_ASIO);
    std::unique_ptr<client::test::HostDouble> host;
    MouseCounter counter;
    runOn(&host_thread, [&]() { host = std::make_unique<client::test::HostDouble>(host_thread.taskRunner()); });

    proto::DesktopConfig desktop_config;
    desktop_config.set_video_encoding(proto::VIDEO_ENCODING_VP8);
    auto* window = new client::QtDesktopWindow(proto::SESSION_TYPE_DESKTOP_MANAGE, desktop_config);

    client::Config config;
    config.address_or_id = u"127.0.0.1";
    config.port = host->port();
    config.username = client::test::HostDouble::kUser;
    config.password = client::test::HostDouble::kPassword;
    config.session_type = proto::SESSION_TYPE_DESKTOP_MANAGE;
    window->connectToHost(config);

    bool session = false;
    processUntil([&]()
    {
        runOn(&host_thread, [&]() { session = host->session != nullptr; });
        return session && window->isVisible();
    });

    // One picture, so that the window maps positions; then the host listens for mouse messages.
    std::unique_ptr<base::Frame> frame =
        base::FrameAligned::create(base::Size(1280, 720), base::PixelFormat::ARGB());
    memset(frame->frameData(), 0x80, static_cast<size_t>(frame->stride()) * 720);
    frame->updatedRegion()->addRect(base::Rect::makeSize(base::Size(1280, 720)));
    proto::HostToClient message;
    base::VideoEncoderVPX(proto::VIDEO_ENCODING_VP8).encode(frame.get(), message.mutable_video_packet());
    runOn(&host_thread, [&]()
    {
        host->session->setListener(&counter);
        host->session->send(base::serialize(message));
    });
    if (!processUntil([&]() { return window->desktopWidget()->desktopFrame() != nullptr; }))
    {
        state.SkipWithError("no session");
        return;
    }

    client::DesktopWidget* widget = window->desktopWidget();
    int x = 0;
    std::vector<double> latencies;
    for (auto _ : state)
    {
        x = 10 + (x + 7) % 600;
        const int before = counter.mouse_events.load(std::memory_order_acquire);
        const auto start = std::chrono::steady_clock::now();
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 100), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        while (counter.mouse_events.load(std::memory_order_acquire) == before)
        {
        }
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    bench::reportSpread(state, "latency_us", latencies);

    delete window;
    runOn(&host_thread, [&]() { host.reset(); });
    host_thread.stop();
}

BENCHMARK(BM_WidgetScaled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareScaledSmooth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareScaledFast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Widget100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MouseToEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MouseToSocket)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

} // namespace

int main(int argc, char** argv)
{
    qt_base::Application application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
