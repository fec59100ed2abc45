#include "base/desktop/dxgi_duplicator_controller.h"

#include "base/desktop/d3d_device.h"
#include "base/desktop/dxgi_frame.h"
#include "base/desktop/frame_dib.h"
#include "base/desktop/shared_frame.h"
#include "base/desktop/x11/x_cursor.h"
#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_error_trap.h"
#include "base/desktop/x11/x_server_pixel_buffer.h"
#include "base/logging.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace base {

namespace {

constexpr std::chrono::milliseconds kFrameTimeout(500);
// How often the server is asked for its monitors. Nothing announces a change of client-defined
// monitors, and listing them costs the server about a round trip's time.
constexpr std::chrono::milliseconds kMonitorQueryInterval(200);

std::chrono::milliseconds g_frame_timeout = kFrameTimeout;

} // namespace

DxgiDuplicatorController::Context::~Context()
{
    if (controller)
        controller->unregister(this);
    controller_id = 0;
    controller = nullptr;
    contexts.clear();
}

DxgiDuplicatorController::DxgiDuplicatorController()
{
    LOG(INFO) << "Ctor";
}

DxgiDuplicatorController::~DxgiDuplicatorController()
{
    LOG(INFO) << "Dtor";
    deinitialize();
}

// static
const char* DxgiDuplicatorController::resultName(Result result)
{
    switch (result)
    {
        case Result::SUCCEEDED: return "Succeeded";
        case Result::UNSUPPORTED_SESSION: return "Unsupported session";
        case Result::FRAME_PREPARE_FAILED: return "Frame preparation failed";
        case Result::INITIALIZATION_FAILED: return "Initialization failed";
        case Result::DUPLICATION_FAILED: return "Duplication failed";
        case Result::INVALID_MONITOR_ID: return "Invalid monitor id";
        default: return "Unknown error";
    }
}

// static
void DxgiDuplicatorController::setFrameTimeoutForTesting(std::chrono::milliseconds timeout)
{
    g_frame_timeout = timeout.count() < 0 ? kFrameTimeout : timeout;
}

// static
bool DxgiDuplicatorController::isCurrentSessionSupported()
{
    // A process without a display (a system service) has no desktop to duplicate.
    if (!x11::XDisplay::forCurrentThread())
    {
        LOG(WARNING) << "Failed to retrieve current session Id, current binary may not have "
                        "required priviledge";
        return false;
    }
    return true;
}

bool DxgiDuplicatorController::initialize()
{
    if (!duplicators_.empty())
        return true;
    if (doInitialize())
        return true;
    deinitialize();
    return false;
}

int DxgiDuplicatorController::screenCount()
{
    if (!initialize())
        return 0;
    return currentScreenCount();
}

bool DxgiDuplicatorController::deviceNames(std::vector<std::string>* output)
{
    if (!initialize())
        return false;
    for (const auto& duplicator : duplicators_)
    {
        for (int i = 0; i < duplicator->screenCount(); ++i)
            output->push_back(duplicator->deviceName(i));
    }
    return true;
}

DxgiDuplicatorController::Result DxgiDuplicatorController::duplicate(DxgiFrame* frame,
                                                                     DxgiCursor* cursor)
{
    return doDuplicate(frame, nullptr, cursor, true);
}

DxgiDuplicatorController::Result DxgiDuplicatorController::duplicateMonitor(
    DxgiFrame* frame, DxgiCursor* cursor, const std::string& device_name)
{
    return doDuplicate(frame, &device_name, cursor, true);
}

void DxgiDuplicatorController::unregister(const Context* context)
{
    if (context->controller_id != identity_ ||
        context->contexts.size() != duplicators_.size())
    {
        // Set up under an earlier identity: its duplicators are gone.
        return;
    }
    for (size_t i = 0; i < duplicators_.size(); ++i)
        duplicators_[i]->unregister(&context->contexts[i]);
}

void DxgiDuplicatorController::deinitialize()
{
    desktop_rect_ = Rect();
    duplicators_.clear();
    pixel_buffer_.reset();
    display_configuration_monitor_.reset();
}

bool DxgiDuplicatorController::doInitialize()
{
    std::vector<D3dDevice> devices = D3dDevice::enumDevices();
    if (devices.empty())
    {
        LOG(WARNING) << "No D3dDevice found";
        return false;
    }

    // Recorded before the outputs are read, so a change while they are built is noticed.
    display_configuration_monitor_.isChanged();

    for (size_t i = 0; i < devices.size(); ++i)
    {
        auto duplicator = std::make_unique<DxgiAdapterDuplicator>(devices[i]);
        if (!duplicator->initialize())
        {
            LOG(WARNING) << "Failed to initialize DxgiAdapterDuplicator on adapter " << i;
            continue;
        }
        desktop_rect_.unionWith(duplicator->desktopRect());
        duplicators_.emplace_back(std::move(duplicator));
    }

    const Point origin = desktop_rect_.topLeft();
    desktop_rect_.translate(-origin.x(), -origin.y());
    for (auto& duplicator : duplicators_)
        duplicator->translateRect(origin);

    ++identity_;

    // Frames are attached to the server only where it can copy into them as pixmaps.
    pixel_buffer_ = std::make_unique<x11::XServerPixelBuffer>(devices.front().display());
    if (!devices.front().sharedPixmaps())
        pixel_buffer_->disableShm();

    if (duplicators_.empty())
        LOG(WARNING) << "Cannot initialize any DxgiAdapterDuplicator instance";
    return !duplicators_.empty();
}

DxgiDuplicatorController::Result DxgiDuplicatorController::doDuplicate(
    DxgiFrame* frame, const std::string* device_name, DxgiCursor* cursor, bool recheck)
{
    // Root size changes arrive as notices; the monitors are the answer to the last query, sent
    // as a capture ended, which has come while the caller was busy elsewhere. The connection is
    // not read here: notices still unread come with this capture's round trip.
    if (display_configuration_monitor_.isChanged())
        deinitialize();

    if (!initialize())
    {
        if (succeeded_duplications_ == 0 && !isCurrentSessionSupported())
        {
            LOG(WARNING) << "Current binary is running in session 0. DXGI components cannot be "
                            "initialized";
            return Result::UNSUPPORTED_SESSION;
        }
        return Result::INITIALIZATION_FAILED;
    }

    int monitor_id = -1;
    if (device_name)
    {
        std::vector<std::string> names;
        deviceNames(&names);
        auto found = std::find(names.begin(), names.end(), *device_name);
        if (found == names.end())
        {
            LOG(WARNING) << "Monitor '" << *device_name << "' is gone";
            return Result::INVALID_MONITOR_ID;
        }
        monitor_id = static_cast<int>(found - names.begin());
    }

    if (!frame->prepare(selectedDesktopSize(monitor_id), monitor_id, pixel_buffer_.get()))
        return Result::FRAME_PREPARE_FAILED;

    frame->frame()->updatedRegion()->clear();
    setup(frame->context());

    // Reading the changes takes no round trip and their copies are only sent. The one round trip
    // of the capture comes last: the pointer's position. Its reply says the server has written
    // every copy, and any error of theirs has arrived before it. An unchanged screen costs that
    // round trip alone.
    x11::XDisplay* display = pixel_buffer_->display().get();
    // Whether anything has come since the connection was last read is asked anew.
    display->forgetInput();
    x11::XErrorTrap trap(display->display());
    bool result = ensureFrameCaptured(frame->context(), frame->frame());
    if (result)
    {
        result = monitor_id < 0
                     ? doDuplicateAll(frame->context(), frame->frame())
                     : doDuplicateOne(frame->context(), monitor_id, frame->frame());
    }
    if (before_round_trip_for_testing_)
        before_round_trip_for_testing_();
    const std::optional<Point> pointer = x11::queryPointer(display);
    if (const int code = trap.lastErrorAndDisable())
    {
        LOG(ERROR) << "Failed to capture frame, error: access lost (X error), code " << code;
        result = false;
    }
    if (result)
    {
        for (auto& duplicator : duplicators_)
            duplicator->finishCapture();
    }

    // The screens changed before the server handled this capture: it is taken again at once on
    // the new ones, as when the change had been known as the capture began.
    if (recheck && display_configuration_monitor_.isChanged())
    {
        deinitialize();
        return doDuplicate(frame, device_name, cursor, false);
    }

    // Asked after the round trip, so the server answers between captures and the next capture
    // reads the answer without waiting.
    const auto now = std::chrono::steady_clock::now();
    if (now - monitors_asked_ >= kMonitorQueryInterval)
    {
        monitors_asked_ = now;
        display->askMonitors();
        XFlush(display->display());
    }

    if (result)
    {
        for (auto& duplicator : duplicators_)
            duplicator->setPointerPosition(pointer);
        if (monitor_id < 0)
        {
            for (auto& duplicator : duplicators_)
                duplicator->updateCursor(cursor);
        }
        else
        {
            output(monitor_id)->updateCursor(Point(), cursor);
        }
        ++succeeded_duplications_;
        return Result::SUCCEEDED;
    }

    if (monitor_id >= currentScreenCount())
        return Result::INVALID_MONITOR_ID;

    deinitialize();
    return Result::DUPLICATION_FAILED;
}

void DxgiDuplicatorController::setup(Context* context)
{
    if (context->controller_id == identity_ && context->contexts.size() == duplicators_.size())
        return;

    context->contexts.clear();
    context->contexts.resize(duplicators_.size());
    for (size_t i = 0; i < duplicators_.size(); ++i)
        duplicators_[i]->setup(&context->contexts[i]);
    context->controller_id = identity_;
}

bool DxgiDuplicatorController::ensureFrameCaptured(Context* context, SharedFrame* target)
{
    if (numFramesCaptured() >= 1)
        return true;

    SharedFrame* frame = target;
    std::unique_ptr<SharedFrame> fallback;
    if (target->size().width() < desktop_rect_.width() ||
        target->size().height() < desktop_rect_.height())
    {
        std::unique_ptr<FrameDib> whole =
            FrameDib::create(desktop_rect_.size(), PixelFormat::ARGB(), nullptr,
                             pixel_buffer_.get());
        if (!whole)
            return false;
        fallback = SharedFrame::wrap(std::move(whole));
        frame = fallback.get();
    }

    const auto start = std::chrono::steady_clock::now();
    while (true)
    {
        if (!doDuplicateAll(context, frame))
            return false;

        // A pass that delivered is kept however long it took: the first pass reads every output
        // whole, which on large desktops can take longer than the limit, and throwing it away
        // would only start another pass just as slow.
        if (numFramesCaptured() >= 1)
            break;

        if (std::chrono::steady_clock::now() - start > g_frame_timeout)
        {
            LOG(ERROR) << "Failed to capture " << 1 << " frames within "
                       << g_frame_timeout.count() << " milliseconds";
            return false;
        }
    }

    // The monitor's frame is copied from the whole one on this side, once the server has
    // written it.
    if (fallback)
        XSync(pixel_buffer_->display()->display(), False);
    return true;
}

bool DxgiDuplicatorController::doDuplicateAll(Context* context, SharedFrame* target)
{
    for (size_t i = 0; i < duplicators_.size(); ++i)
    {
        if (!duplicators_[i]->duplicate(&context->contexts[i], target))
            return false;
    }
    return true;
}

bool DxgiDuplicatorController::doDuplicateOne(Context* context, int monitor_id,
                                              SharedFrame* target)
{
    for (size_t i = 0; i < duplicators_.size() && i < context->contexts.size(); ++i)
    {
        if (monitor_id < duplicators_[i]->screenCount())
        {
            DxgiOutputDuplicator* output = duplicators_[i]->duplicator(monitor_id);
            if (!output->duplicate(&context->contexts[i].contexts[static_cast<size_t>(monitor_id)],
                                   Point(), target))
            {
                return false;
            }
            target->setTopLeft(output->desktopRect().topLeft());
            return true;
        }
        monitor_id -= duplicators_[i]->screenCount();
    }
    return false;
}

DxgiOutputDuplicator* DxgiDuplicatorController::output(int monitor_id) const
{
    for (const auto& duplicator : duplicators_)
    {
        if (monitor_id < duplicator->screenCount())
            return duplicator->duplicator(monitor_id);
        monitor_id -= duplicator->screenCount();
    }
    return nullptr;
}

int64_t DxgiDuplicatorController::numFramesCaptured() const
{
    int64_t min = std::numeric_limits<int64_t>::max();
    for (const auto& duplicator : duplicators_)
        min = std::min(min, duplicator->numFramesCaptured());
    return min;
}

int64_t DxgiDuplicatorController::pixelsRead() const
{
    int64_t sum = 0;
    for (const auto& duplicator : duplicators_)
    {
        for (int i = 0; i < duplicator->screenCount(); ++i)
            sum += duplicator->duplicator(i)->pixelsRead();
    }
    return sum;
}

std::vector<unsigned long> DxgiDuplicatorController::damagesForTesting() const
{
    std::vector<unsigned long> result;
    for (const auto& duplicator : duplicators_)
    {
        for (int i = 0; i < duplicator->screenCount(); ++i)
            result.push_back(duplicator->duplicator(i)->damageForTesting());
    }
    return result;
}

bool DxgiDuplicatorController::isImageShared() const
{
    for (const auto& duplicator : duplicators_)
    {
        for (int i = 0; i < duplicator->screenCount(); ++i)
        {
            if (!duplicator->duplicator(i)->isImageShared())
                return false;
        }
    }
    return !duplicators_.empty();
}

Size DxgiDuplicatorController::selectedDesktopSize(int monitor_id) const
{
    if (monitor_id < 0)
        return desktop_rect_.size();
    const DxgiOutputDuplicator* selected = output(monitor_id);
    return selected ? selected->desktopRect().size() : Size();
}

int DxgiDuplicatorController::currentScreenCount() const
{
    int count = 0;
    for (const auto& duplicator : duplicators_)
        count += duplicator->screenCount();
    return count;
}

} // namespace base
