/*
 * Reads the X root window in full at each capture and works out the changed area afterwards, by
 * comparing the new picture with the one before. captureFrame() wraps captureImage(), which lets
 * prepareCaptureResources() check the connection and the desktop size, then reads the pixels and
 * runs the differ. The cursor calls lean on that work: captureCursor() needs the connection a
 * capture has set up, and cursorPosition() repeats the position captureCursor() stored, relative
 * to the rectangles of the last capture. A capture therefore has to come first.
 */
#include "base/desktop/screen_capturer_gdi.h"

#include "base/desktop/differ.h"
#include "base/desktop/frame_dib.h"
#include "base/desktop/icon_info.h"
#include "base/desktop/mouse_cursor.h"
#include "base/desktop/screen_capture_utils.h"
#include "base/desktop/x11/x_cursor.h"
#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_monitors.h"
#include "base/desktop/x11/x_server_pixel_buffer.h"
#include "base/logging.h"

namespace base {

namespace {

// One warning for each run of 11 failed reads on this thread.
thread_local int t_read_failures = 0;

} // namespace

ScreenCapturerGdi::ScreenCapturerGdi()
    : ScreenCapturer(Type::WIN_GDI)
{
    LOG(INFO) << "Ctor";
}

ScreenCapturerGdi::~ScreenCapturerGdi()
{
    LOG(INFO) << "Dtor";
}

int ScreenCapturerGdi::screenCount()
{
    return ScreenCaptureUtils::screenCount();
}

bool ScreenCapturerGdi::screenList(ScreenList* screens)
{
    return ScreenCaptureUtils::screenList(screens);
}

bool ScreenCapturerGdi::selectScreen(ScreenId screen_id)
{
    LOG(INFO) << "Select screen with ID: " << screen_id;

    if (!ScreenCaptureUtils::isScreenValid(screen_id, &current_device_key_))
    {
        LOG(WARNING) << "Invalid screen";
        return false;
    }

    // The next capture rebuilds its resources and frames.
    desktop_rect_ = Rect();
    current_screen_id_ = screen_id;
    return true;
}

const Frame* ScreenCapturerGdi::captureFrame(Error* error)
{
    const Frame* frame = captureImage();
    *error = frame ? Error::SUCCEEDED : Error::TEMPORARY;
    return frame;
}

const MouseCursor* ScreenCapturerGdi::captureCursor()
{
    if (!display_)
        return nullptr;

    std::optional<x11::XCursorState> state = x11::readCursor(display_.get());
    if (!state)
        return nullptr;

    cursor_info_.valid = true;
    cursor_info_.serial = state->serial;
    // Stored before the check of the serial, so that cursorPosition() follows the pointer even
    // while the shape stays the same and this method returns null.
    cursor_info_.position = state->position;

    // The serial changes with the shape, so an equal serial is the shape sent last.
    if (prev_cursor_info_.valid && prev_cursor_info_.serial == cursor_info_.serial)
        return nullptr;

    mouse_cursor_ = mouseCursorFromIconInfo(
        x11::iconInfoFromArgb(state->size, state->hotspot, state->pixels));
    if (!mouse_cursor_)
        return nullptr;

    // Remembered only once the conversion has worked; a shape that failed is tried again at the
    // next call instead of passing for one already sent.
    prev_cursor_info_ = cursor_info_;
    mouse_cursor_->setDpi(ScreenCaptureUtils::dpiByRect(screen_rect_));
    return mouse_cursor_.get();
}

Point ScreenCapturerGdi::cursorPosition()
{
    // With a selected screen whose corner is at (320, 0), a pointer at (330, 10) on the desktop
    // becomes (10, 10).
    const Point origin = current_screen_id_ != kFullDesktopScreenId ? screen_rect_.topLeft()
                                                                    : desktop_rect_.topLeft();
    return Point(cursor_info_.position.x() - origin.x(), cursor_info_.position.y() - origin.y());
}

// Both frames stay in the queue. The next capture finds no connection, and
// prepareCaptureResources() then drops them and starts afresh.
void ScreenCapturerGdi::reset()
{
    // Frames hold their own reference to the connection their segments belong to.
    pixel_buffer_.reset();
    display_.reset();
}

bool ScreenCapturerGdi::isShmUsed() const
{
    return queue_[queue_index_] && queue_[queue_index_]->segment();
}

bool ScreenCapturerGdi::prepareCaptureResources()
{
    std::shared_ptr<x11::XDisplay> display =
        display_ ? display_ : x11::XDisplay::forCurrentThread();
    if (!display)
        return false;

    const Rect desktop_rect = display->rootRect();
    if (desktop_rect != desktop_rect_)
    {
        LOG(INFO) << "Desktop rect changed from " << desktop_rect_ << " to " << desktop_rect;
        // The local pointer keeps the connection open while the member is cleared; it is stored
        // again below if the new rectangle is usable.
        pixel_buffer_.reset();
        display_.reset();
        desktop_rect_ = Rect();
    }

    if (display_)
        return true;

    if (desktop_rect.isEmpty())
    {
        LOG(WARNING) << "CreateCompatibleDC failed: the size of the X root window cannot be read";
        return false;
    }

    display_ = std::move(display);
    pixel_buffer_ = std::make_unique<x11::XServerPixelBuffer>(display_);
    // The flag is read at this one place, so setting it later has no effect until the buffer is
    // next rebuilt.
    if (shm_disabled_for_testing_)
        pixel_buffer_->disableShm();

    desktop_rect_ = desktop_rect;
    // captureImage() has already moved the index, so it is set back too: the first frame goes to
    // slot 0, finds slot 1 empty and is reported as wholly changed.
    queue_[0].reset();
    queue_[1].reset();
    queue_index_ = 0;
    return true;
}

const Frame* ScreenCapturerGdi::captureImage()
{
    queue_index_ = (queue_index_ + 1) % 2;

    if (!prepareCaptureResources())
        return nullptr;

    // The whole desktop was measured just now.
    screen_rect_ = current_screen_id_ == kFullDesktopScreenId
                       ? desktop_rect_
                       : ScreenCaptureUtils::screenRect(current_screen_id_, current_device_key_);
    // A screen that lies partly outside the desktop (a layout change under way) is not read.
    if (screen_rect_.isEmpty() || !desktop_rect_.contains(screen_rect_))
    {
        LOG(WARNING) << "Failed to get screen rect";
        return nullptr;
    }

    std::unique_ptr<FrameDib>& slot = queue_[queue_index_];
    if (!slot || slot->size() != screen_rect_.size())
    {
        std::unique_ptr<FrameDib> frame = FrameDib::create(
            screen_rect_.size(), PixelFormat::ARGB(), sharedMemoryFactory(), pixel_buffer_.get());
        if (!frame)
        {
            LOG(WARNING) << "Failed to create frame buffer";
            return nullptr;
        }

        frame->setCapturerType(type());
        slot = std::move(frame);
    }

    FrameDib* frame = slot.get();
    if (!pixel_buffer_->read(screen_rect_, frame->frameData(), frame->stride(), frame->segment()))
    {
        // The warning comes with failures 1, 12, 23 and so on: the count climbs to 10 and the
        // eleventh failure sets it back to 0.
        if (!t_read_failures)
            LOG(WARNING) << "BitBlt failed: the X server refused to hand out the screen pixels";
        if (++t_read_failures > 10)
            t_read_failures = 0;
    }

    frame->setTopLeft(Point(screen_rect_.left() - desktop_rect_.left(),
                            screen_rect_.top() - desktop_rect_.top()));

    frame->updatedRegion()->clear();
    const FrameDib* previous = queue_[(queue_index_ + 1) % 2].get();
    // Each slot is replaced on its own turn, so after a size change the other one may still have
    // the old size. The two cannot be compared then, and the differ is remade for the new size,
    // ready for the next capture.
    if (previous && previous->size() == frame->size() && differ_)
    {
        differ_->calcDirtyRegion(previous->frameData(), frame->frameData(),
                                 frame->updatedRegion());
    }
    else
    {
        differ_ = std::make_unique<Differ>(frame->size());
        frame->updatedRegion()->addRect(Rect::makeSize(frame->size()));
    }

    return frame;
}

} // namespace base
