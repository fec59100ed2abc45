/*
 * Drives one duplicator per monitor as a single unit. initialize() queries the monitors and builds
 * the duplicators, setup() sizes a context to match them, and duplicate() followed by
 * finishCapture() runs a capture over all of them. Contexts and duplicators are paired by index.
 * The duplicators share pointer_state_ through a pointer, and interest in cursor notices is
 * counted per connection across adapters on the same thread.
 */
#include "base/desktop/dxgi_adapter_duplicator.h"

#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_monitors.h"
#include "base/logging.h"

#include <X11/extensions/Xfixes.h>

#include <limits>
#include <map>

namespace base {

DxgiAdapterDuplicator::DxgiAdapterDuplicator(const D3dDevice& device)
    : device_(device)
{
    LOG(INFO) << "Ctor";
}

DxgiAdapterDuplicator::~DxgiAdapterDuplicator()
{
    LOG(INFO) << "Dtor";
    duplicators_.clear();
    selectCursorNotices(false);
}

void DxgiAdapterDuplicator::selectCursorNotices(bool select)
{
    // Makes repeated calls harmless: each adapter is counted at most once, and the destructor may
    // call this even if initialize() never got as far as selecting.
    if (cursor_notices_ == select)
        return;
    cursor_notices_ = select;

    // Adapters of several capturers may share the connection (the wrapper makes the next one
    // before dropping the last); the notices stop with the last of them.
    static thread_local std::map<Display*, int> t_selections;
    x11::XDisplay* display = device_.display().get();
    int& count = t_selections[display->display()];
    count += select ? 1 : -1;
    if (select && count == 1)
    {
        XFixesSelectCursorInput(display->display(), display->rootWindow(),
                                XFixesDisplayCursorNotifyMask);
    }
    else if (!select && count == 0)
    {
        XFixesSelectCursorInput(display->display(), display->rootWindow(), 0);
        // The round trip ensures that notices sent before the selection ended have arrived, so the
        // loop below can discard them instead of leaving them in the queue.
        XSync(display->display(), False);
        display->takeQueuedEvents();
        const int cursor_notify = device_.xfixesEventBase() + XFixesCursorNotify;
        XEvent event;
        while (display->takeEvent([cursor_notify](const XEvent& listed)
                                  { return listed.type == cursor_notify; },
                                  &event))
            continue;
        // Drops the entry so that a later connection at the same address starts counting from
        // zero. The reference count is invalid from here on.
        t_selections.erase(display->display());
    }
}

bool DxgiAdapterDuplicator::initialize()
{
    if (doInitialize())
        return true;
    duplicators_.clear();
    return false;
}

bool DxgiAdapterDuplicator::doInitialize()
{
    x11::XDisplay* display = device_.display().get();
    std::optional<std::vector<x11::XMonitor>> monitors = x11::queryMonitors(display);
    if (!monitors)
    {
        LOG(WARNING) << "IDXGIAdapter::EnumOutputs returns NOT_CURRENTLY_AVAILABLE. This may "
                        "happen when running in session 0";
        return false;
    }

    // Shape changes of the pointer arrive as notices, so its image is read only when it changed.
    selectCursorNotices(true);
    // No notice has announced the current shape, so it is marked as changed to have it read the
    // first time.
    pointer_state_.shape_dirty = true;

    for (size_t i = 0; i < monitors->size(); ++i)
    {
        const x11::XMonitor& monitor = (*monitors)[i];
        const Rect& rect = monitor.rect;
        if (rect.isEmpty())
        {
            LOG(ERROR) << "Attached output " << i << " (" << rect.top() << ", " << rect.left()
                       << ") - (" << rect.bottom() << ", " << rect.right() << ") is ignored";
            continue;
        }

        auto duplicator = std::make_unique<DxgiOutputDuplicator>(device_, &pointer_state_,
                                                                 monitor.name, rect);
        // An output that fails is skipped and does not fail the adapter. Indexes into duplicators_
        // may therefore differ from monitor indexes: if monitor 0 fails, monitor 1 becomes output
        // 0.
        if (!duplicator->initialize())
        {
            LOG(WARNING) << "Failed to initialize DxgiOutputDuplicator on output " << i;
            continue;
        }

        // Only outputs that are really captured extend the desktop rectangle.
        desktop_rect_.unionWith(duplicator->desktopRect());
        duplicators_.emplace_back(std::move(duplicator));
    }

    if (duplicators_.empty())
        LOG(WARNING) << "Cannot initialize any DxgiOutputDuplicator instance";
    return !duplicators_.empty();
}

void DxgiAdapterDuplicator::setup(Context* context)
{
    context->contexts.resize(duplicators_.size());
    for (size_t i = 0; i < duplicators_.size(); ++i)
    {
        // A new context starts with its whole output marked as updated, relative to the output's
        // own corner: a 1920 x 1080 monitor at (1920, 0) adds (0, 0) to (1920, 1080).
        const Rect& rect = duplicators_[i]->desktopRect();
        if (rect.width() > 0 && rect.height() > 0)
            context->contexts[i].updated_region.addRect(Rect::makeSize(rect.size()));
        duplicators_[i]->setup(&context->contexts[i]);
    }
}

void DxgiAdapterDuplicator::unregister(const Context* context)
{
    // Stops at the shorter list, so a context that was never set up, or was set up for fewer
    // outputs, is accepted.
    for (size_t i = 0; i < duplicators_.size() && i < context->contexts.size(); ++i)
        duplicators_[i]->unregister(&context->contexts[i]);
}

bool DxgiAdapterDuplicator::duplicate(Context* context, SharedFrame* target)
{
    // Needs a context that setup() has sized for this adapter, as the index is not checked against
    // it. The first failure ends the loop, when earlier outputs have already been asked to
    // capture.
    for (size_t i = 0; i < duplicators_.size(); ++i)
    {
        if (!duplicators_[i]->duplicate(&context->contexts[i],
                                        duplicators_[i]->desktopRect().topLeft(), target))
        {
            return false;
        }
    }
    return true;
}

void DxgiAdapterDuplicator::finishCapture()
{
    for (auto& duplicator : duplicators_)
        duplicator->finishCapture();
}

void DxgiAdapterDuplicator::updateCursor(DxgiCursor* cursor)
{
    for (auto& duplicator : duplicators_)
        duplicator->updateCursor(duplicator->desktopRect().topLeft(), cursor);
}

std::string DxgiAdapterDuplicator::deviceName(int output_id) const
{
    // The caller must keep output_id between 0 and screenCount() - 1.
    return duplicators_[static_cast<size_t>(output_id)]->deviceName();
}

void DxgiAdapterDuplicator::translateRect(const Point& position)
{
    // The position is subtracted: with (-1280, 0), a desktop whose left edge is at -1280 moves to
    // 0.
    desktop_rect_.translate(-position.x(), -position.y());
    for (auto& duplicator : duplicators_)
        duplicator->translateRect(position);
}

int64_t DxgiAdapterDuplicator::numFramesCaptured() const
{
    // The slowest output decides the result. With no outputs the maximum value itself is returned.
    int64_t min = std::numeric_limits<int64_t>::max();
    for (const auto& duplicator : duplicators_)
        min = std::min(min, duplicator->numFramesCaptured());
    return min;
}

} // namespace base
