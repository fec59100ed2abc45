/*
 * Keeps one frame from call to call and brings it up to date by copying just the areas that a
 * mirror driver reports as changed. captureFrame() first has prepareCaptureResources() compare the
 * desktop and screen rectangles with those in use, dropping the helper and the frame together when
 * they no longer fit and making them again. It then collects the reported rectangles, takes out
 * the parts of the desktop that no screen covers, and lets the helper copy the rest. The cursor is
 * read from the thread's X connection and works without a helper.
 */
#include "base/desktop/screen_capturer_mirror.h"

#include "base/desktop/frame_aligned.h"
#include "base/desktop/icon_info.h"
#include "base/desktop/mirror_driver_platform.h"
#include "base/desktop/mirror_helper.h"
#include "base/desktop/mouse_cursor.h"
#include "base/desktop/screen_capture_utils.h"
#include "base/desktop/shared_memory_frame.h"
#include "base/desktop/x11/x_cursor.h"
#include "base/desktop/x11/x_display.h"
#include "base/logging.h"

#include <cstdlib>

namespace base {

namespace {

// An empty rectangle also stands for a display that cannot be opened; prepareCaptureResources()
// turns it into a temporary error.
Rect virtualDesktopRect()
{
    std::shared_ptr<x11::XDisplay> display = x11::XDisplay::forCurrentThread();
    return display ? display->rootRect() : Rect();
}

} // namespace

ScreenCapturerMirror::ScreenCapturerMirror(MirrorDriverPlatform* platform)
    : ScreenCapturer(Type::WIN_MIRROR),
      platform_(platform ? platform : MirrorDriverPlatform::current())
{
    LOG(INFO) << "Ctor";
}

ScreenCapturerMirror::~ScreenCapturerMirror()
{
    LOG(INFO) << "Dtor";
    mouse_cursor_.reset();
    frame_.reset();
    helper_.reset();
}

bool ScreenCapturerMirror::isSupported()
{
    // The capture runs in the session of its own display; there is no remote session to refuse.
    if (!helper_)
    {
        // Remembered, so that the first capture keeps this helper instead of loading the driver
        // once more for the same rectangle.
        desktop_rect_ = virtualDesktopRect();
        // Made for the whole desktop even when one screen is selected. The first capture then sees
        // that the rectangles differ and loads the driver again for that screen.
        helper_ = MirrorHelper::create(platform_, desktop_rect_);
        if (helper_)
            updateExcludeRegion();
    }
    return helper_ != nullptr;
}

int ScreenCapturerMirror::screenCount()
{
    return ScreenCaptureUtils::screenCount();
}

bool ScreenCapturerMirror::screenList(ScreenList* screens)
{
    return ScreenCaptureUtils::screenList(screens);
}

bool ScreenCapturerMirror::selectScreen(ScreenId screen_id)
{
    // A local key, so that a refused ID leaves the current selection, its key and the loaded
    // driver as they are.
    std::string device_key;
    if (!ScreenCaptureUtils::isScreenValid(screen_id, &device_key))
        return false;

    current_device_key_ = device_key;
    reset();
    current_screen_id_ = screen_id;
    return true;
}

// Checks from the outside in: desktop, screen, helper, frame. Only a desktop that cannot be read
// is a temporary error; the later failures are permanent.
ScreenCapturer::Error ScreenCapturerMirror::prepareCaptureResources()
{
    const Rect desktop_rect = virtualDesktopRect();
    if (desktop_rect.isEmpty())
    {
        LOG(WARNING) << "Failed to get desktop rect";
        return Error::TEMPORARY;
    }

    // Even a selected screen that has kept its own rectangle is set up anew here, because frame
    // positions and the excluded region are worked out from the desktop's corner.
    if (desktop_rect != desktop_rect_)
    {
        desktop_rect_ = desktop_rect;
        reset();
    }

    const Rect screen_rect =
        current_screen_id_ == kFullDesktopScreenId
            ? desktop_rect_
            : ScreenCaptureUtils::screenRect(current_screen_id_, current_device_key_);
    if (screen_rect.isEmpty())
    {
        LOG(WARNING) << "Failed to get screen rect";
        return Error::PERMANENT;
    }

    if (helper_ && helper_->screenRect() != screen_rect)
        reset();
    if (frame_ && frame_->size() != screen_rect.size())
        reset();

    if (!helper_)
    {
        helper_ = MirrorHelper::create(platform_, screen_rect);
        if (!helper_)
        {
            LOG(WARNING) << "Failed to create mirror helper";
            return Error::PERMANENT;
        }
        updateExcludeRegion();
    }

    if (frame_)
        return Error::SUCCEEDED;

    if (sharedMemoryFactory())
        frame_ = SharedMemoryFrame::create(screen_rect.size(), PixelFormat::ARGB(),
                                           sharedMemoryFactory());
    else
        frame_ = FrameAligned::create(screen_rect.size(), PixelFormat::ARGB());

    if (!frame_)
    {
        LOG(WARNING) << "Failed to create frame";
        return Error::PERMANENT;
    }

    frame_->setCapturerType(type());
    frame_is_new_ = true;
    return Error::SUCCEEDED;
}

// Begins with the whole desktop and takes away each valid screen, which leaves the gaps. On a 1600
// x 800 desktop with screens of 1000 x 800 at (0, 0) and 600 x 600 at (1000, 0), 600 x 200 at
// (1000, 600) remains. For a single selected screen the region stays empty.
void ScreenCapturerMirror::updateExcludeRegion()
{
    exclude_region_.clear();
    if (current_screen_id_ != kFullDesktopScreenId)
        return;

    exclude_region_.addRect(Rect::makeSize(desktop_rect_.size()));

    ScreenList list;
    if (!ScreenCaptureUtils::screenList(&list))
        return;

    for (const Screen& screen : list.screens)
    {
        std::string key;
        if (!ScreenCaptureUtils::isScreenValid(screen.id, &key))
            continue;
        // The region is in frame coordinates, so the desktop's corner is taken off the screen's
        // position.
        Rect rect = Rect::makeXYWH(std::abs(screen.position.x() - desktop_rect_.left()),
                                   std::abs(screen.position.y() - desktop_rect_.top()),
                                   screen.resolution.width(), screen.resolution.height());
        if (!rect.isEmpty())
            exclude_region_.subtract(Region(rect));
    }
}

const Frame* ScreenCapturerMirror::captureFrame(Error* error)
{
    *error = prepareCaptureResources();
    if (*error != Error::SUCCEEDED)
        return nullptr;

    // The region describes this capture alone, while the pixels outside it are still those of
    // earlier captures; that is why the same frame has to be kept.
    Region* region = frame_->updatedRegion();
    region->clear();
    if (!helper_->addUpdatedRects(region))
    {
        // A driver that writes outside its own ring cannot be trusted with the screen either.
        reset();
        *error = Error::PERMANENT;
        return nullptr;
    }
    if (frame_is_new_)
    {
        // A new frame holds nothing yet: its first capture copies the whole surface once.
        region->addRect(Rect::makeSize(frame_->size()));
        frame_is_new_ = false;
    }

    // Done after the whole surface may have been added and before the copy, so that gaps are
    // neither copied nor reported, even in a first frame.
    region->subtract(exclude_region_);
    helper_->copyRegion(frame_.get(), *region);

    frame_->setTopLeft(Point(helper_->screenRect().left() - desktop_rect_.left(),
                             helper_->screenRect().top() - desktop_rect_.top()));
    return frame_.get();
}

const MouseCursor* ScreenCapturerMirror::captureCursor()
{
    std::shared_ptr<x11::XDisplay> display = x11::XDisplay::forCurrentThread();
    if (!display)
    {
        LOG(WARNING) << "Unable to get desktop DC";
        return nullptr;
    }

    std::optional<x11::XCursorState> state = x11::readCursor(display.get());
    if (!state)
    {
        LOG(WARNING) << "GetCursorInfo failed";
        return nullptr;
    }

    cursor_serial_ = state->serial;
    // Both values are stored before the comparison, so the position stays current when the shape
    // is old news.
    cursor_position_ = state->position;

    // The flag covers the first call, when the stored serial of 0 has not come from a cursor.
    if (prev_cursor_valid_ && prev_cursor_serial_ == cursor_serial_)
        return nullptr;

    mouse_cursor_ = mouseCursorFromIconInfo(
        x11::iconInfoFromArgb(state->size, state->hotspot, state->pixels));
    if (!mouse_cursor_)
        return nullptr;

    prev_cursor_valid_ = true;
    prev_cursor_serial_ = cursor_serial_;
    mouse_cursor_->setDpi(ScreenCaptureUtils::dpiByRect(helper_ ? helper_->screenRect()
                                                               : desktop_rect_));
    return mouse_cursor_.get();
}

Point ScreenCapturerMirror::cursorPosition()
{
    // For a screen at (320, 0), a pointer at (500, 40) gives (180, 40); without a helper the
    // position stays in desktop coordinates.
    const Point origin = helper_ ? helper_->screenRect().topLeft() : Point();
    return Point(cursor_position_.x() - origin.x(), cursor_position_.y() - origin.y());
}

// The rectangle, the selection and the last cursor serial survive, so a shape already delivered is
// not sent again just because the driver was reloaded.
void ScreenCapturerMirror::reset()
{
    helper_.reset();
    frame_.reset();
}

} // namespace base
