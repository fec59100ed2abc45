#include "base/desktop/dxgi_output_duplicator.h"

#include "base/desktop/dxgi_cursor.h"
#include "base/desktop/frame_dib.h"
#include "base/desktop/shared_frame.h"
#include "base/desktop/x11/x_cursor.h"
#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_error_trap.h"
#include "base/desktop/x11/x_server_pixel_buffer.h"
#include "base/logging.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cstring>

namespace base {

namespace {

// Matches the notices of one damage object.
struct DamageMatch
{
    bool operator()(const XEvent& event) const
    {
        return event.type == event_type &&
               reinterpret_cast<const XDamageNotifyEvent&>(event).damage == damage;
    }

    int event_type;
    Damage damage;
};

// Whether the server hands out the root's pixels as 32-bit ARGB, as the frames hold them.
bool isArgbScreen(Display* dpy)
{
    const int screen = DefaultScreen(dpy);
    const Visual* visual = DefaultVisual(dpy, screen);
    const int depth = DefaultDepth(dpy, screen);
    int count = 0;
    int bits_per_pixel = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(dpy, &count);
    for (int i = 0; i < count; ++i)
    {
        if (formats[i].depth == depth)
            bits_per_pixel = formats[i].bits_per_pixel;
    }
    if (formats)
        XFree(formats);
    return visual->c_class == TrueColor && ImageByteOrder(dpy) == LSBFirst &&
           bits_per_pixel == 32 && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
           visual->blue_mask == 0xFF;
}

// The segment through which the server writes |frame|'s pixels; null when they are copied.
x11::XShmSegment* segmentOf(const SharedFrame& frame)
{
    const FrameDib* dib = dynamic_cast<const FrameDib*>(frame.underlyingFrame());
    return dib ? dib->segment() : nullptr;
}

void copyRect(const Frame& source, const Point& source_offset, const Rect& rect,
              const Point& target_offset, SharedFrame* target)
{
    Rect target_rect = rect;
    target_rect.translate(target_offset.x(), target_offset.y());
    target->copyPixelsFrom(
        source.frameDataAtPos(rect.left() + source_offset.x(), rect.top() + source_offset.y()),
        source.stride(), target_rect);
}

} // namespace

Rect rotateRect(const Rect& rect, const Size& size, int rotation)
{
    const int w = size.width();
    const int h = size.height();
    switch (rotation)
    {
        case 0:
            return rect;
        case 90:
            return Rect::makeLTRB(h - rect.bottom(), rect.left(), h - rect.top(), rect.right());
        case 180:
            return Rect::makeLTRB(w - rect.right(), h - rect.bottom(), w - rect.left(),
                                  h - rect.top());
        case 270:
            return Rect::makeLTRB(rect.top(), w - rect.right(), rect.bottom(), w - rect.left());
        default:
            return Rect();
    }
}

DxgiOutputDuplicator::DxgiOutputDuplicator(const D3dDevice& device, PointerState* pointer_state,
                                           const std::string& device_name,
                                           const Rect& system_rect)
    : device_(device),
      pointer_state_(pointer_state),
      device_name_(device_name),
      system_rect_(system_rect),
      desktop_rect_(system_rect)
{
    LOG(INFO) << "Ctor";
}

DxgiOutputDuplicator::~DxgiOutputDuplicator()
{
    LOG(INFO) << "Dtor";
    Display* dpy = device_.display()->display();
    if (damage_)
    {
        // The object may be gone with a lost server; that is no error of ours to report.
        x11::XErrorTrap trap(dpy);
        XDamageDestroy(dpy, damage_);
        if (cleared_region_)
            XFixesDestroyRegion(dpy, cleared_region_);
        trap.lastErrorAndDisable();

        // Notices of this damage still listed would stay with the shared connection for good.
        // The trap's round trip has read them all.
        const DamageMatch match{device_.damageEventBase() + XDamageNotify, damage_};
        x11::XDisplay* display = device_.display().get();
        display->takeQueuedEvents();
        XEvent event;
        while (display->takeEvent(match, &event))
            continue;
    }
    last_frame_.reset();
}

bool DxgiOutputDuplicator::initialize()
{
    if (!duplicateOutput())
        return false;

    reader_ = std::make_unique<x11::XServerPixelBuffer>(device_.display());
    image_shared_ = device_.sharedPixmaps();
    if (!image_shared_)
        reader_->disableShm();
    LOG(INFO) << "Image in system memory: " << static_cast<int>(image_shared_);
    return true;
}

bool DxgiOutputDuplicator::duplicateOutput()
{
    Display* dpy = device_.display()->display();

    if (!isArgbScreen(dpy))
    {
        LOG(ERROR) << "IDXGIDuplicateOutput does not use RGBA (8 bit) format, which is required "
                      "by downstream components, format is "
                   << DefaultDepth(dpy, DefaultScreen(dpy));
        return false;
    }

    const Rect root = device_.display()->rootRect();
    if (!root.contains(system_rect_) || system_rect_.isEmpty())
    {
        LOG(ERROR) << "IDXGIDuplicateOutput does not return a same size as its IDXGIOutput1, "
                      "size returned by IDXGIDuplicateOutput is "
                   << root.width() << " x " << root.height()
                   << ", size returned by IDXGIOutput1 is " << desktop_rect_.width() << " x "
                   << desktop_rect_.height();
        return false;
    }

    // Each notice carries a rectangle that was not damaged yet since the last subtraction, so an
    // area drawn over and over is reported once per capture.
    x11::XErrorTrap trap(dpy);
    damage_ = XDamageCreate(dpy, device_.display()->rootWindow(), XDamageReportDeltaRectangles);
    if (const int code = trap.lastErrorAndDisable())
    {
        LOG(WARNING) << "Failed to duplicate output from IDXGIOutput1, error: X error, with code "
                     << code;
        return false;
    }

    // The region is only needed where the server copies into the frames itself; without it the
    // rectangles are copied one by one.
    if (device_.display()->hasXFixes())
    {
        x11::XErrorTrap region_trap(dpy);
        cleared_region_ = XFixesCreateRegion(dpy, nullptr, 0);
        if (region_trap.lastErrorAndDisable())
            cleared_region_ = 0;
    }

    // A new duplication delivers the whole output first, as later ones deliver their changes.
    first_frame_pending_ = true;
    rotation_ = 0;
    unrotated_size_ = desktop_rect_.size();
    return true;
}

DxgiOutputDuplicator::AcquireResult DxgiOutputDuplicator::acquireNextFrame(FrameInfo* frame_info)
{
    Display* dpy = device_.display()->display();

    // The notices read so far name every rectangle damaged since the last subtraction, except
    // those still on their way: the damage keeps those, so they arrive before the next capture.
    x11::XDisplay* display = device_.display().get();
    display->readEvents();
    const DamageMatch match{device_.damageEventBase() + XDamageNotify, damage_};
    XEvent event;
    while (display->takeEvent(match, &event))
    {
        if (first_frame_pending_ || event.xany.serial < first_notice_)
            continue;
        const XRectangle& area = reinterpret_cast<const XDamageNotifyEvent&>(event).area;
        // Clipped to this output before any pixel is read.
        const Rect rect = outputRect(Rect::makeXYWH(area.x, area.y, area.width, area.height));
        if (!rect.isEmpty())
            frame_info->dirty_rects.push_back(rect);
    }

    if (first_frame_pending_)
    {
        first_frame_pending_ = false;
        // Notices still to come of what was drawn before the whole read are stale.
        first_notice_ = NextRequest(dpy);
        frame_info->dirty_rects.push_back(Rect::makeSize(desktop_rect_.size()));
    }
    else if (frame_info->dirty_rects.empty())
    {
        return AcquireResult::WAIT_TIMEOUT;
    }

    // Sent without waiting and handled before the copies that follow: whatever is drawn after it
    // is reported anew, whatever was drawn before it is in those copies or in a notice still on
    // its way. Its errors reach the capture's trap with its round trip.
    XDamageSubtract(dpy, damage_, None, None);
    frame_info->accumulated_frames = 1;
    return AcquireResult::OK;
}

void DxgiOutputDuplicator::updateCursor(const Point& offset, DxgiCursor* cursor)
{
    // The round trip has read every notice sent before its reply.
    x11::XDisplay* display = device_.display().get();
    display->takeQueuedEvents();
    const int cursor_notify = device_.xfixesEventBase() + XFixesCursorNotify;
    XEvent event;
    while (display->takeEvent([cursor_notify](const XEvent& listed)
                              { return listed.type == cursor_notify; },
                              &event))
    {
        pointer_state_->shape_dirty = true;
    }

    const std::optional<Point>& pointer = pointer_state_->position;
    if (!pointer || pointer->x() < system_rect_.left() || pointer->x() >= system_rect_.right() ||
        pointer->y() < system_rect_.top() || pointer->y() >= system_rect_.bottom())
    {
        return;
    }

    if (pointer_state_->shape_dirty)
    {
        std::optional<x11::XCursorState> state = x11::readCursor(device_.display().get());
        if (state)
        {
            DxgiCursor::ShapeInfo* info = cursor->pointerShapeInfo();
            info->type = DxgiCursor::COLOR;
            info->width = static_cast<uint32_t>(state->size.width());
            info->height = static_cast<uint32_t>(state->size.height());
            info->pitch = info->width * 4;
            info->hotspot = state->hotspot;
            std::vector<uint8_t>* shape = cursor->pointerShape();
            shape->resize(state->pixels.size() * 4);
            memcpy(shape->data(), state->pixels.data(), shape->size());
            pointer_state_->shape_dirty = false;
        }
        else
        {
            LOG(WARNING) << "Failed to capture cursor, error: XFixes gave no shape, code 0";
        }
    }

    // XQueryPointer gives the hotspot's place, which is where the cursor is shown.
    cursor->setVisible(true);
    const Point position(pointer->x() - system_rect_.left() + offset.x(),
                         pointer->y() - system_rect_.top() + offset.y());
    cursor->setPosition(position);
    cursor->setNativePosition(*pointer);
}

bool DxgiOutputDuplicator::duplicate(Context* context, const Point& offset, SharedFrame* target)
{
    const int width = desktop_rect_.width();
    const int height = desktop_rect_.height();
    if (offset.x() < 0 || offset.y() < 0 || offset.x() + width > target->size().width() ||
        offset.y() + height > target->size().height())
    {
        return false;
    }
    sent_.reset();

    Region pending;
    std::swap(pending, context->updated_region);

    if (!first_frame_pending_ && canCopyClipped(target))
    {
        // An output that changed at the last capture most likely changed again: its copy is sent
        // without asking the connection first.
        x11::XDisplay* display = device_.display().get();
        display->takeQueuedEvents();
        if (!changed_last_ && !display->inputArrived() &&
            !display->hasEvent(DamageMatch{device_.damageEventBase() + XDamageNotify, damage_}))
        {
            // Nothing has come since the last read of the connection: no change.
            catchUp(&pending, offset, target);
            return true;
        }

        // Whatever was damaged before the subtraction is in the region and so in the copy;
        // whatever is damaged after it is reported anew and stays in the damage.
        Display* dpy = display->display();
        const unsigned long cleared_at = NextRequest(dpy);
        XDamageSubtract(dpy, damage_, None, cleared_region_);
        const Point root_to_target(offset.x() - system_rect_.left(),
                                   offset.y() - system_rect_.top());
        reader_->copyClipped(cleared_region_, system_rect_, root_to_target, segmentOf(*target));
        sent_ = SentCapture{ context, offset, target, cleared_at, std::move(pending) };
        return true;
    }

    FrameInfo frame_info;
    const AcquireResult result = acquireNextFrame(&frame_info);

    if (result == AcquireResult::OK && frame_info.accumulated_frames > 0)
    {
        if (doDetectUpdatedRegion(frame_info, &context->updated_region))
            context->updated_region.intersectWith(Rect::makeSize(desktop_rect_.size()));
        else
            context->updated_region = Region(Rect::makeSize(desktop_rect_.size()));

        spreadContextChange(context);

        // What changed now comes from the server; what this frame lacks from captures into
        // other frames comes from the last frame, which has all of it.
        Region to_read = context->updated_region;
        Region from_last = pending;
        from_last.subtract(to_read);
        const bool last_is_target =
            last_frame_ && last_frame_->frameData() == target->frameData();
        if (!last_frame_)
            to_read.addRegion(from_last);
        if (!readRegion(to_read, offset, target))
            return false;
        if (last_frame_ && !last_is_target)
        {
            for (Region::Iterator it(from_last); !it.isAtEnd(); it.advance())
                copyRect(*last_frame_, last_frame_offset_, it.rect(), offset, target);
        }

        pending.addRegion(context->updated_region);

        last_frame_ = target->share();
        last_frame_offset_ = offset;

        pending.translate(offset.x(), offset.y());
        target->updatedRegion()->addRegion(pending);
        ++num_frames_captured_;
        return releaseFrame();
    }

    catchUp(&pending, offset, target);
    if (!last_frame_)
        context->updated_region.addRegion(pending);
    return true;
}

void DxgiOutputDuplicator::finishCapture()
{
    if (!sent_)
        return;
    SentCapture sent = std::move(*sent_);
    sent_.reset();

    // The round trip has read every notice stamped before the subtraction: those are the
    // rectangles it cleared and the copy read. Later ones stay listed for the next capture.
    x11::XDisplay* display = device_.display().get();
    display->takeQueuedEvents();
    const DamageMatch match{device_.damageEventBase() + XDamageNotify, damage_};
    const unsigned long cleared_at = sent.cleared_at;
    Region updated;
    XEvent event;
    while (display->takeEvent([&match, cleared_at](const XEvent& listed)
                              { return match(listed) && listed.xany.serial < cleared_at; },
                              &event))
    {
        if (event.xany.serial < first_notice_)
            continue;
        const XRectangle& area = reinterpret_cast<const XDamageNotifyEvent&>(event).area;
        const Rect rect = rotateRect(
            outputRect(Rect::makeXYWH(area.x, area.y, area.width, area.height)),
            unrotated_size_, rotation_);
        if (!rect.isEmpty())
            updated.addRect(rect);
    }
    updated.intersectWith(Rect::makeSize(desktop_rect_.size()));

    if (!last_frame_)
    {
        sent.context->updated_region.addRegion(sent.pending);
        return;
    }
    changed_last_ = !updated.isEmpty();
    if (updated.isEmpty())
    {
        // What came was no damage of this output.
        catchUp(&sent.pending, sent.offset, sent.target);
        return;
    }

    for (Region::Iterator it(updated); !it.isAtEnd(); it.advance())
        pixels_read_ += static_cast<int64_t>(it.rect().width()) * it.rect().height();

    sent.context->updated_region = updated;
    spreadContextChange(sent.context);

    // What this frame lacks from captures into other frames comes from the last frame; the
    // server has written the rest.
    Region from_last = sent.pending;
    from_last.subtract(updated);
    if (last_frame_->frameData() != sent.target->frameData())
    {
        for (Region::Iterator it(from_last); !it.isAtEnd(); it.advance())
            copyRect(*last_frame_, last_frame_offset_, it.rect(), sent.offset, sent.target);
    }

    sent.pending.addRegion(updated);
    last_frame_ = sent.target->share();
    last_frame_offset_ = sent.offset;
    sent.pending.translate(sent.offset.x(), sent.offset.y());
    sent.target->updatedRegion()->addRegion(sent.pending);
    ++num_frames_captured_;
}

void DxgiOutputDuplicator::catchUp(Region* pending, const Point& offset, SharedFrame* target)
{
    if (!last_frame_)
        return;
    // The same frame again has all of it already.
    if (last_frame_->frameData() != target->frameData())
    {
        for (Region::Iterator it(*pending); !it.isAtEnd(); it.advance())
            copyRect(*last_frame_, last_frame_offset_, it.rect(), offset, target);
    }
    pending->translate(offset.x(), offset.y());
    target->updatedRegion()->addRegion(*pending);
}

bool DxgiOutputDuplicator::canCopyClipped(SharedFrame* target)
{
    return image_shared_ && cleared_region_ && reader_->canCopyClipped(segmentOf(*target));
}

Rect DxgiOutputDuplicator::outputRect(const Rect& root_rect) const
{
    Rect rect = root_rect;
    rect.intersectWith(system_rect_);
    if (rect.isEmpty())
        return Rect();
    rect.translate(-system_rect_.left(), -system_rect_.top());
    return rect;
}

bool DxgiOutputDuplicator::doDetectUpdatedRegion(const FrameInfo& frame_info,
                                                 Region* updated_region)
{
    updated_region->clear();
    if (frame_info.dirty_rects.empty())
    {
        LOG(ERROR) << "frame_info.AccumulatedFrames > 0, but TotalMetadataBufferSize == 0";
        return false;
    }

    // The server reports no moves, only damaged rectangles.
    for (const Rect& dirty : frame_info.dirty_rects)
    {
        const Rect rect = rotateRect(dirty, unrotated_size_, rotation_);
        if (!rect.isEmpty())
            updated_region->addRect(rect);
    }
    return true;
}

bool DxgiOutputDuplicator::releaseFrame()
{
    // Damage is given back by subtracting it during acquisition; nothing is held here.
    return true;
}

void DxgiOutputDuplicator::spreadContextChange(const Context* source)
{
    for (Context* other : contexts_)
    {
        if (other != source)
            other->updated_region.addRegion(source->updated_region);
    }
}

void DxgiOutputDuplicator::setup(Context* context)
{
    contexts_.push_back(context);
}

void DxgiOutputDuplicator::unregister(const Context* context)
{
    auto found = std::find(contexts_.begin(), contexts_.end(), context);
    if (found != contexts_.end())
        contexts_.erase(found);
}

bool DxgiOutputDuplicator::readRegion(const Region& region, const Point& offset,
                                      SharedFrame* target)
{
    for (Region::Iterator it(region); !it.isAtEnd(); it.advance())
        pixels_read_ += static_cast<int64_t>(it.rect().width()) * it.rect().height();

    // The X root is already in the orientation it is shown in.
    Region root_region = region;
    root_region.translate(system_rect_.left(), system_rect_.top());
    const Point root_to_target(offset.x() - system_rect_.left(), offset.y() - system_rect_.top());
    if (!reader_->readRegion(root_region, root_to_target, target->frameData(), target->stride(),
                             segmentOf(*target)))
    {
        LOG(ERROR) << "Failed to map the IDXGISurface to a bitmap, error: X error reading "
                   << region.bounds();
        return false;
    }
    return true;
}

void DxgiOutputDuplicator::translateRect(const Point& position)
{
    desktop_rect_.translate(-position.x(), -position.y());
}

} // namespace base
