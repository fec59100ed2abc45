// Painting of the desktop widget: a decoded 1920x1080 frame into a 1280x720 widget (scaled with
// smooth filtering, as the window shows a fitted picture) and at 100 %, on a real X server (the
// DISPLAY of the run, an Xvfb), against a bare QPainter::drawImage of the same image into an
// image of the widget's size. Also the time from a mouse event on the widget to its protocol
// event. Run with DISPLAY set and QT_QPA_PLATFORM=xcb.

#include "base/desktop/frame.h"
#include "base/desktop/geometry.h"
#include "bench/bench_util.h"
#include "client/frame_factory_qimage.h"
#include "client/frame_qimage.h"
#include "client/ui/desktop_widget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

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

BENCHMARK(BM_WidgetScaled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareScaledSmooth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareScaledFast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Widget100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MouseToEvent)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
