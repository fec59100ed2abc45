#include "base/desktop/screen_capturer_wrapper.h"

#include "base/desktop/desktop_environment_win.h"
#include "base/desktop/desktop_resizer_win.h"
#include "base/desktop/power_save_blocker.h"
#include "base/desktop/screen_capturer_dxgi.h"
#include "base/desktop/screen_capturer_gdi.h"
#include "base/desktop/screen_capturer_mirror.h"
#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_session.h"
#include "base/logging.h"

#include <X11/keysym.h>

#include <cstdlib>

namespace base {

namespace {

constexpr int kMaxPermanentErrorCount = 5;
// A capturer that keeps failing "for the moment" serves no better than one that cannot serve:
// this many temporary errors in a row count as one permanent error.
constexpr int kMaxTemporaryErrorCount = 5;

class DefaultCapturerFactory final : public ScreenCapturerWrapper::CapturerFactory
{
public:
    bool isDuplicationSupported() final
    {
        std::shared_ptr<x11::XDisplay> display = x11::XDisplay::forCurrentThread();
        return display && display->hasDamage();
    }

    std::unique_ptr<ScreenCapturer> createDxgi() final
    {
        auto capturer = std::make_unique<ScreenCapturerDxgi>();
        if (!capturer->isSupported())
            return nullptr;
        return capturer;
    }

    std::unique_ptr<ScreenCapturer> createMirror() final
    {
        auto capturer = std::make_unique<ScreenCapturerMirror>();
        if (!capturer->isSupported())
            return nullptr;
        return capturer;
    }

    std::unique_ptr<ScreenCapturer> createGdi() final
    {
        return std::make_unique<ScreenCapturerGdi>();
    }
};

} // namespace

ScreenCapturerWrapper::ScreenCapturerWrapper(ScreenCapturer::Type preferred_type,
                                             Delegate* delegate,
                                             std::unique_ptr<CapturerFactory> factory)
    : preferred_type_(preferred_type),
      delegate_(delegate),
      factory_(factory ? std::move(factory) : createDefaultCapturerFactory()),
      display_(x11::XDisplay::forCurrentThread())
{
    DCHECK(delegate_);

    power_save_blocker_ = std::make_unique<PowerSaveBlocker>();
    environment_ = std::make_unique<DesktopEnvironmentWin>();
    LOG(INFO) << "Ctor";

    switchToInputDesktop();

    if (display_)
    {
        // A running screen saver hides the desktop: end it the way a user would (a key press
        // also reaches screen lockers that watch input rather than the server's saver).
        if (x11::isScreenSaverActive(display_.get()))
        {
            LOG(INFO) << "Screen saver is active: pressing the space bar";
            if (!x11::pressAndReleaseKey(display_.get(), XK_space))
                LOG(WARNING) << "SendInput failed: XTestFakeKeyEvent";
        }

        // Counts as user activity once, so a display about to sleep stays on.
        if (!x11::resetIdleTimer(display_.get()))
            LOG(WARNING) << "SetThreadExecutionState failed: XResetScreenSaver";
    }

    selectCapturer();
}

ScreenCapturerWrapper::~ScreenCapturerWrapper()
{
    LOG(INFO) << "Dtor";

    screen_capturer_.reset();
    resizer_.reset();
    environment_.reset();
    power_save_blocker_.reset();
}

void ScreenCapturerWrapper::selectScreen(ScreenCapturer::ScreenId screen_id,
                                         const Size& resolution)
{
    if (!screen_capturer_)
        return;

    if (screen_id != screen_capturer_->currentScreen())
    {
        LOG(INFO) << "Try to select screen: " << screen_id;

        if (screen_capturer_->selectScreen(screen_id))
        {
            LOG(INFO) << "Screen " << screen_id << " selected";
            last_screen_id_ = screen_id;
        }
        else
        {
            LOG(ERROR) << "ScreenCapturer::selectScreen failed";
        }
    }
    else if (!resolution.isEmpty()) // An empty resolution asks for no change.
    {
        if (resizer_)
        {
            LOG(INFO) << "Change resolution for screen " << screen_id << " to: " << resolution;
            if (!resizer_->setResolution(screen_id, resolution))
            {
                LOG(WARNING) << "setResolution failed";
                return;
            }
        }
        else
        {
            LOG(WARNING) << "No desktop resizer";
        }
    }

    ScreenCapturer::ScreenList screen_list;
    if (!screen_capturer_->screenList(&screen_list))
    {
        LOG(ERROR) << "ScreenCapturer::screenList failed";
        return;
    }

    LOG(INFO) << "Received an updated list of screens";

    if (resizer_)
    {
        screen_list.resolutions = resizer_->supportedResolutions(screen_id);
        if (screen_list.resolutions.empty())
            LOG(INFO) << "No supported resolutions";

        for (const Size& size : screen_list.resolutions)
            LOG(INFO) << "Supported resolution: " << size;
    }
    else
    {
        LOG(INFO) << "No desktop resizer";
    }

    for (const ScreenCapturer::Screen& screen : screen_list.screens)
    {
        LOG(INFO) << "Screen #" << screen.id << " (position: " << screen.position
                  << " resolution: " << screen.resolution << " DPI: " << screen.dpi << ")";
    }

    delegate_->onScreenListChanged(screen_list, screen_id);
}

void ScreenCapturerWrapper::captureFrame()
{
    if (!screen_capturer_)
    {
        LOG(ERROR) << "Screen capturer NOT initialized";
        return;
    }

    switchToInputDesktop();
    ++capture_counter_;

    const int screen_count = screen_capturer_->screenCount();
    if (screen_count != last_screen_count_)
    {
        LOG(INFO) << "Screen count changed: " << screen_count << " (old: " << last_screen_count_
                  << ")";

        // The old resizer puts the screens back before the new one reads them.
        resizer_.reset();
        resizer_ = std::make_unique<DesktopResizerWin>();
        last_screen_count_ = screen_count;
        selectScreen(defaultScreen(), Size(0, 0));
    }

    ScreenCapturer::Error error = ScreenCapturer::Error::SUCCEEDED;
    const Frame* frame = screen_capturer_->captureFrame(&error);
    if (frame)
    {
        permanent_error_count_ = 0;
        temporary_error_count_ = 0;
    }
    else if (isSelectedScreenGone())
    {
        // The capturer is fine; the screen it was told to capture is not there any more.
        LOG(INFO) << "Selected screen " << screen_capturer_->currentScreen() << " is gone";
        selectScreen(defaultScreen(), Size(0, 0));
    }
    else if (error == ScreenCapturer::Error::PERMANENT ||
             ++temporary_error_count_ >= kMaxTemporaryErrorCount)
    {
        temporary_error_count_ = 0;
        ++permanent_error_count_;
        LOG(WARNING) << "Permanent error detected (" << permanent_error_count_ << ")";
        selectCapturer();
    }

    last_capture_failed_ = (frame == nullptr);

    // A capture that waits for changes may be the only one for a long time: the shape it read
    // goes now, not at a next capture that may not come.
    const MouseCursor* mouse_cursor = nullptr;
    if (capture_counter_ % 2 == 0 || changeDescriptor() >= 0)
    {
        mouse_cursor = screen_capturer_->captureCursor();

        // Only a capture that worked knows where the cursor is; otherwise the last known
        // position stands.
        if (enable_cursor_position_ && frame)
        {
            const Point position = screen_capturer_->cursorPosition();
            const int delta_x = std::abs(position.x() - last_cursor_pos_.x());
            const int delta_y = std::abs(position.y() - last_cursor_pos_.y());

            if (delta_x > 1 || delta_y > 1)
            {
                delegate_->onCursorPositionChanged(position);
                last_cursor_pos_ = position;
            }
        }
    }

    delegate_->onScreenCaptured(frame, mouse_cursor);
}

int ScreenCapturerWrapper::changeDescriptor() const
{
    if (!display_ || !screen_capturer_ || last_capture_failed_ || enable_cursor_position_ ||
        screen_capturer_->type() != ScreenCapturer::Type::WIN_DXGI)
    {
        return -1;
    }
    return ConnectionNumber(display_->display());
}

bool ScreenCapturerWrapper::changePending()
{
    const bool waits = changeDescriptor() >= 0;
    logCaptureWay(waits);
    if (!waits)
        return true;
    // Damage notices, cursor shape changes and screen changes all come on this connection. So
    // does the answer to the monitor query the last capture sent, which alone is no change: a
    // capture for it would only put off the next change by an interval.
    display_->forgetInput();
    if (!display_->inputArrived())
        return false;
    display_->readEvents();
    return display_->hasEvent([](const XEvent&) { return true; });
}

void ScreenCapturerWrapper::setSharedMemoryFactory(SharedMemoryFactory* shared_memory_factory)
{
    shared_memory_factory_ = shared_memory_factory;

    if (screen_capturer_)
        screen_capturer_->setSharedMemoryFactory(shared_memory_factory);
}

// static
std::unique_ptr<ScreenCapturerWrapper::CapturerFactory>
ScreenCapturerWrapper::createDefaultCapturerFactory()
{
    return std::make_unique<DefaultCapturerFactory>();
}

void ScreenCapturerWrapper::selectCapturer()
{
    LOG(INFO) << "Selecting screen capturer. Preferred capturer: "
              << static_cast<int>(preferred_type_);

    if (permanent_error_count_ < kMaxPermanentErrorCount)
    {
        const bool automatic = preferred_type_ == ScreenCapturer::Type::DEFAULT ||
                               preferred_type_ == ScreenCapturer::Type::WIN_DXGI;

        if (automatic && factory_->isDuplicationSupported())
        {
            std::unique_ptr<ScreenCapturer> capturer = factory_->createDxgi();
            if (capturer)
            {
                LOG(INFO) << "Using DXGI capturer";
                screen_capturer_ = std::move(capturer);
            }
        }
        else if (automatic || preferred_type_ == ScreenCapturer::Type::WIN_MIRROR)
        {
            std::unique_ptr<ScreenCapturer> capturer = factory_->createMirror();
            if (capturer)
            {
                LOG(INFO) << "Using MIRROR capturer";
                screen_capturer_ = std::move(capturer);
            }
            else
            {
                LOG(INFO) << "MIRROR capturer unavailable";
            }
        }
    }
    else
    {
        LOG(INFO) << "Number of permanent errors has been exceeded. Reset to GDI capturer";
        permanent_error_count_ = 0;
        screen_capturer_.reset();
    }

    if (!screen_capturer_)
    {
        LOG(INFO) << "Using GDI capturer";
        screen_capturer_ = factory_->createGdi();
    }

    screen_capturer_->setSharedMemoryFactory(shared_memory_factory_);

    if (last_screen_id_ != ScreenCapturer::kInvalidScreenId)
    {
        LOG(INFO) << "Restore selected screen: " << last_screen_id_;
        selectScreen(last_screen_id_, Size(0, 0));
    }
}

ScreenCapturer::ScreenId ScreenCapturerWrapper::defaultScreen()
{
    ScreenCapturer::ScreenList screen_list;
    if (screen_capturer_->screenList(&screen_list))
    {
        for (const ScreenCapturer::Screen& screen : screen_list.screens)
        {
            if (screen.is_primary)
            {
                LOG(INFO) << "Primary screen found: " << screen.id;
                return screen.id;
            }
        }
    }
    else
    {
        LOG(WARNING) << "ScreenCapturer::screenList failed";
    }

    LOG(INFO) << "Primary screen NOT found";
    return ScreenCapturer::kFullDesktopScreenId;
}

bool ScreenCapturerWrapper::isSelectedScreenGone()
{
    const ScreenCapturer::ScreenId current = screen_capturer_->currentScreen();
    if (current == ScreenCapturer::kFullDesktopScreenId)
        return false;

    ScreenCapturer::ScreenList screen_list;
    if (!screen_capturer_->screenList(&screen_list))
        return false;

    for (const ScreenCapturer::Screen& screen : screen_list.screens)
    {
        if (screen.id == current)
            return false;
    }
    return true;
}

void ScreenCapturerWrapper::logCaptureWay(bool waits)
{
    // Looking every interval where the server could report changes is worth a warning; the other
    // ways are what this display and these clients call for.
    const char* way = "Capture waits for the X server's damage reports";
    bool expected = true;
    if (!waits)
    {
        if (!display_ || !screen_capturer_)
        {
            way = "Capture looks at the screen every interval: no X connection";
            expected = false;
        }
        else if (last_capture_failed_)
        {
            way = "Capture looks at the screen every interval: the last capture failed";
            expected = false;
        }
        else if (screen_capturer_->type() != ScreenCapturer::Type::WIN_DXGI)
        {
            if (preferred_type_ == ScreenCapturer::Type::WIN_GDI ||
                preferred_type_ == ScreenCapturer::Type::WIN_MIRROR)
            {
                way = "Capture looks at the screen every interval: the host settings ask for "
                      "another capturer than the damage one";
            }
            else if (!display_->hasDamage())
            {
                way = "Capture looks at the screen every interval: the X server has no DAMAGE "
                      "extension";
            }
            else
            {
                way = "Capture looks at the screen every interval: the damage capturer cannot "
                      "serve this display";
                expected = false;
            }
        }
        else
        {
            way = "Capture looks at the screen every interval: a client follows the pointer, "
                  "whose moves the X server does not report";
        }
    }

    if (way == logged_way_)
        return;
    logged_way_ = way;
    if (expected)
        LOG(INFO) << way;
    else
        LOG(WARNING) << way;
}

void ScreenCapturerWrapper::switchToInputDesktop()
{
    // An X display has one desktop that receives input, the one this thread is connected to:
    // there is never another one to move to, so the capturer and the wished appearance changes
    // stay as they are.
}

} // namespace base
