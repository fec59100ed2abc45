/*
 * Captures the desktop or one monitor through the controller, alternating between two frames, and
 * maps the controller's results to capturer errors. selectScreen() stores an id and a device name
 * together; captureFrame() picks the path by the id and passes the name on for a single monitor.
 * Each capture also hands the cursor object to the controller, and the cursor methods read that
 * same object. screenList() refills the rectangles from which captureCursor() takes a DPI, so none
 * is assigned here before a listing.
 */
#include "base/desktop/screen_capturer_dxgi.h"

#include "base/desktop/dxgi_cursor.h"
#include "base/desktop/dxgi_duplicator_controller.h"
#include "base/desktop/dxgi_frame.h"
#include "base/desktop/mouse_cursor.h"
#include "base/desktop/screen_capture_utils.h"
#include "base/desktop/shared_frame.h"
#include "base/logging.h"

namespace base {

namespace {

// Appends one entry per device name, in the order of |device_names|. A name that the system list
// lacks gets a placeholder, because skipping it would shift the entries after it.
bool screenListFromDeviceNames(const std::vector<std::string>& device_names,
                               ScreenCapturer::ScreenList* screen_list)
{
    ScreenCapturer::ScreenList system_list;
    if (!ScreenCaptureUtils::screenList(&system_list))
    {
        LOG(WARNING) << "screenList failed";
        return false;
    }

    // Placeholder ids continue above the highest real one, so they cannot clash with a listed
    // screen: with ids 0 and 3, the missing names get 4, then 5. With no system screens they start
    // at 0, clear of the negative special ids.
    ScreenCapturer::ScreenId max_screen_id = -1;
    for (const ScreenCapturer::Screen& screen : system_list.screens)
        max_screen_id = std::max(max_screen_id, screen.id);

    LOG(INFO) << "Device names count: " << device_names.size()
              << ", GDI count: " << system_list.screens.size()
              << ", max screen id: " << max_screen_id;

    for (size_t i = 0; i < device_names.size(); ++i)
    {
        const std::string& name = device_names[i];
        bool found = false;
        for (const ScreenCapturer::Screen& screen : system_list.screens)
        {
            if (screen.title == name)
            {
                screen_list->screens.push_back(screen);
                LOG(INFO) << "Device '" << name << "' found in list (" << i << ")";
                found = true;
                break;
            }
        }

        if (!found)
        {
            LOG(WARNING) << "Device '" << name << "' NOT found in list (" << i << ")";
            ScreenCapturer::Screen placeholder;
            placeholder.id = ++max_screen_id;
            screen_list->screens.push_back(placeholder);
        }
    }
    return true;
}

} // namespace

ScreenCapturerDxgi::ScreenCapturerDxgi()
    : ScreenCapturer(Type::WIN_DXGI),
      controller_(make_local_shared<DxgiDuplicatorController>()),
      cursor_(std::make_unique<DxgiCursor>())
{
    LOG(INFO) << "Ctor";
}

ScreenCapturerDxgi::~ScreenCapturerDxgi()
{
    LOG(INFO) << "Dtor";
    // The frames were created with the controller, so they are released while controller_ is still
    // held.
    screen_rects_.clear();
    cursor_.reset();
    queue_[0].reset();
    queue_[1].reset();
}

bool ScreenCapturerDxgi::isSupported()
{
    return controller_->initialize();
}

int ScreenCapturerDxgi::screenCount()
{
    return controller_->screenCount();
}

bool ScreenCapturerDxgi::screenList(ScreenList* screens)
{
    std::vector<std::string> device_names;
    if (!controller_->deviceNames(&device_names))
    {
        LOG(WARNING) << "deviceNames failed";
        return false;
    }

    const bool result = screenListFromDeviceNames(device_names, screens);

    // Rebuilt at each listing, so rectangles of removed screens do not linger. When deviceNames()
    // fails, the early return above keeps the former ones.
    screen_rects_.clear();
    for (const Screen& screen : screens->screens)
    {
        screen_rects_.push_back(
            {Rect::makeXYWH(screen.position.x(), screen.position.y(), screen.resolution.width(),
                            screen.resolution.height()),
             screen.dpi});
    }
    return result;
}

bool ScreenCapturerDxgi::selectScreen(ScreenId screen_id)
{
    LOG(INFO) << "Select screen with ID: " << screen_id;

    if (screen_id == kFullDesktopScreenId)
    {
        current_device_name_.clear();
        current_screen_id_ = kFullDesktopScreenId;
        return true;
    }

    // The selection is written only on a match, so a failed call leaves the previous screen
    // selected.
    std::vector<std::string> device_names;
    if (!controller_->deviceNames(&device_names))
    {
        LOG(WARNING) << "deviceNames failed";
        return false;
    }

    ScreenList list;
    if (!screenListFromDeviceNames(device_names, &list))
    {
        LOG(WARNING) << "screenListFromDeviceNames failed";
        return false;
    }

    for (const Screen& screen : list.screens)
    {
        // An empty title marks a placeholder: it has an id, but no device name to capture by.
        if (screen.id == screen_id && !screen.title.empty())
        {
            LOG(INFO) << "Screen with ID " << screen_id << " found (" << screen.title << ")";
            current_device_name_ = screen.title;
            current_screen_id_ = screen_id;
            return true;
        }
    }

    LOG(WARNING) << "Screen with ID " << screen_id << " NOT found";
    return false;
}

const Frame* ScreenCapturerDxgi::captureFrame(Error* error)
{
    // Switches between slots 0 and 1, so the frame returned last time is not the one filled now.
    // The first capture after construction or reset() uses slot 1, since (0 + 1) % 2 = 1.
    queue_current_ = (queue_current_ + 1) % 2;
    std::unique_ptr<DxgiFrame>& slot = queue_[queue_current_];
    // The factory is read only when a slot is created, so a factory set later reaches an existing
    // slot only after reset().
    if (!slot)
        slot = std::make_unique<DxgiFrame>(controller_, sharedMemoryFactory());

    using Result = DxgiDuplicatorController::Result;
    const Result result =
        current_screen_id_ == kFullDesktopScreenId
            ? controller_->duplicate(slot.get(), cursor_.get())
            : controller_->duplicateMonitor(slot.get(), cursor_.get(), current_device_name_);

    if (result != Result::SUCCEEDED)
    {
        LOG(ERROR) << "DxgiDuplicatorController failed to capture desktop, error code "
                   << DxgiDuplicatorController::resultName(result);
    }

    switch (result)
    {
        case Result::SUCCEEDED:
            *error = Error::SUCCEEDED;
            // The slot keeps ownership of the frame: reset() destroys it, and the capture after
            // next fills the same slot again.
            return slot->frame();

        case Result::UNSUPPORTED_SESSION:
            LOG(ERROR) << "Current binary is running on a session not supported by DirectX "
                          "screen capturer";
            *error = Error::PERMANENT;
            return nullptr;

        case Result::FRAME_PREPARE_FAILED:
            LOG(ERROR) << "Failed to allocate a new Frame";
            *error = Error::PERMANENT;
            return nullptr;

        case Result::INVALID_MONITOR_ID:
            LOG(ERROR) << "Invalid monitor id " << current_screen_id_ << " ("
                       << current_device_name_ << ")";
            *error = Error::PERMANENT;
            return nullptr;

        // Results not named above are reported as temporary, so the caller may simply capture
        // again.
        default:
            *error = Error::TEMPORARY;
            return nullptr;
    }
}

const MouseCursor* ScreenCapturerDxgi::captureCursor()
{
    MouseCursor* mouse_cursor = cursor_->mouseCursor();
    if (!mouse_cursor)
        return nullptr;

    const Point& position = cursor_->nativePosition();
    for (const ScreenRect& screen : screen_rects_)
    {
        // Right and bottom edges are exclusive: with screens at 0 to 1920 and 1920 to 3840, x =
        // 1920 belongs to the second alone. Where rectangles overlap, the last match sets the DPI;
        // outside them all it stays as it was.
        if (position.x() >= screen.rect.left() && position.x() < screen.rect.right() &&
            position.y() >= screen.rect.top() && position.y() < screen.rect.bottom())
        {
            mouse_cursor->setDpi(screen.dpi);
        }
    }
    return mouse_cursor;
}

Point ScreenCapturerDxgi::cursorPosition()
{
    return cursor_->position();
}

void ScreenCapturerDxgi::reset()
{
    // Only the frames are dropped, and the next captures create new ones. The selected screen, the
    // controller and the cursor are kept.
    queue_[0].reset();
    queue_[1].reset();
    queue_current_ = 0;
}

} // namespace base
