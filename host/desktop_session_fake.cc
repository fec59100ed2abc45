#include "host/desktop_session_fake.h"

#include "base/desktop/frame_simple.h"
#include "base/logging.h"
#include "base/task_runner.h"

#include <cstring>

namespace host {

namespace {

constexpr base::Size kFrameSize(800, 600);
constexpr std::chrono::milliseconds kFramePeriod(1000);

} // namespace

// Lives on the service thread and outlasts its session while a run is scheduled. At most one run
// is pending at a time, so repeated enables and capture requests never stack series of runs; the
// picture is made once and kept, so a late enable still has something to show.
class DesktopSessionFake::FrameGenerator
    : public base::enable_local_shared_from_this<FrameGenerator>
{
public:
    explicit FrameGenerator(std::shared_ptr<base::TaskRunner> task_runner)
        : task_runner_(std::move(task_runner))
    {
        LOG(INFO) << "Ctor";

        frame_ = base::FrameSimple::create(kFrameSize, base::PixelFormat::ARGB());
        if (!frame_)
        {
            LOG(ERROR) << "Frame not created";
            return;
        }

        memset(frame_->frameData(), 0,
               static_cast<size_t>(frame_->stride()) * static_cast<size_t>(frame_->size().height()));
        frame_->setCapturerType(base::ScreenCapturer::Type::FAKE);
    }

    ~FrameGenerator() { LOG(INFO) << "Dtor"; }

    void start(Delegate* delegate)
    {
        LOG(INFO) << "Start frame generator";
        delegate_ = delegate;
        generateFrame();
    }

    void stop()
    {
        LOG(INFO) << "Stop frame generator";
        delegate_ = nullptr;
    }

    // Delivers the picture now; keeps one delayed run scheduled while a delegate is set.
    void generateFrame()
    {
        if (!frame_)
        {
            LOG(ERROR) << "No frame generated";
            return;
        }

        if (!delegate_)
            return;

        frame_->updatedRegion()->clear();
        frame_->updatedRegion()->addRect(base::Rect::makeSize(frame_->size()));
        delegate_->onScreenCaptured(frame_.get(), nullptr);

        if (run_pending_)
            return;

        run_pending_ = true;
        task_runner_->postDelayedTask(
            [self = local_shared_from_this()]()
            {
                self->run_pending_ = false;
                self->generateFrame();
            },
            kFramePeriod);
    }

private:
    Delegate* delegate_ = nullptr;
    std::shared_ptr<base::TaskRunner> task_runner_;
    std::unique_ptr<base::Frame> frame_;
    bool run_pending_ = false;
};

DesktopSessionFake::DesktopSessionFake(std::shared_ptr<base::TaskRunner> task_runner,
                                       Delegate* delegate)
    : generator_(base::make_local_shared<FrameGenerator>(std::move(task_runner))),
      delegate_(delegate)
{
    LOG(INFO) << "Ctor";
}

DesktopSessionFake::~DesktopSessionFake()
{
    LOG(INFO) << "Dtor";
    generator_->stop();
    generator_.reset();
}

void DesktopSessionFake::start()
{
    LOG(INFO) << "Start called for fake session";
    if (!delegate_)
    {
        LOG(WARNING) << "Invalid delegate";
        return;
    }

    delegate_->onDesktopSessionStarted();
}

void DesktopSessionFake::stop()
{
    LOG(INFO) << "Stop called for fake session";
    delegate_ = nullptr;
    generator_->stop();
}

void DesktopSessionFake::control(Control action)
{
    LOG(INFO) << "CONTROL with action: " << controlToString(action);

    switch (action)
    {
        case Control::ENABLE:
            generator_->start(delegate_);
            break;

        case Control::DISABLE:
            generator_->stop();
            break;

        default:
            break;
    }
}

void DesktopSessionFake::configure(const Config& /* config */)
{
    // Nothing to configure on a generated picture.
}

void DesktopSessionFake::selectScreen(const proto::Screen& /* screen */)
{
    // Only one screen.
}

void DesktopSessionFake::captureScreen()
{
    generator_->generateFrame();
}

void DesktopSessionFake::repeatCapture()
{
    // The generated screen changes on every look.
    generator_->generateFrame();
}

void DesktopSessionFake::injectKeyEvent(const proto::KeyEvent& /* event */)
{
    // Input has nowhere to go.
}

void DesktopSessionFake::injectTextEvent(const proto::TextEvent& /* event */)
{
    // Input has nowhere to go.
}

void DesktopSessionFake::injectMouseEvent(const proto::MouseEvent& /* event */)
{
    // Input has nowhere to go.
}

void DesktopSessionFake::injectClipboardEvent(const proto::ClipboardEvent& /* event */)
{
    // Input has nowhere to go.
}

} // namespace host
