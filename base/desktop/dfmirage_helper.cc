/*
 * Connects the generic mirror helper to one driver by supplying its name, its ring dimensions and
 * the mapping of its two buffers. create() builds the object and hands it out only if start()
 * succeeds. mapMemory() publishes changes_ and screen_ after checking their sizes, and
 * addUpdatedRects() then lets the base class read the ring.
 */
#include "base/desktop/dfmirage_helper.h"

#include "base/logging.h"

namespace base {

DFMirageHelper::DFMirageHelper(MirrorDriverPlatform* platform, const Rect& screen_rect)
    : MirrorHelper(platform, screen_rect)
{
    // Nothing.
}

DFMirageHelper::~DFMirageHelper()
{
    // Called from this destructor because virtual calls made later, from the base destructor, no
    // longer reach this class's unmapMemory().
    stop();
}

// static
std::unique_ptr<DFMirageHelper> DFMirageHelper::create(MirrorDriverPlatform* platform,
                                                       const Rect& screen_rect)
{
    std::unique_ptr<DFMirageHelper> helper(new DFMirageHelper(platform, screen_rect));
    if (!helper->start("Mirage Driver", "dfmirage"))
        return nullptr;

    LOG(INFO) << "DFMirage helper created with rect: " << screen_rect;
    return helper;
}

bool DFMirageHelper::addUpdatedRects(Region* region)
{
    return readRing(kRingLength, kRecordSize, region);
}

bool DFMirageHelper::mapMemory()
{
    MirrorDriverPlatform::Memory changes;
    MirrorDriverPlatform::Memory screen;
    if (!platform_->mapBuffers(device_name_, &changes, &screen))
    {
        LOG(WARNING) << "ExtEscape failed: 0";
        return false;
    }

    // Every byte the capturer will read must lie inside what the driver handed out.
    if (!changes.data || !screen.data || changes.size < changeBufferSize(kRingLength, kRecordSize) ||
        screen.size < screenBufferSize())
    {
        LOG(WARNING) << "ExtEscape failed: the driver's buffers (" << changes.size << " and "
                     << screen.size << " bytes) are shorter than its ring and screen";
        // The mapping itself succeeded, so it is given back before failing; changes_ and screen_
        // have not been touched yet.
        platform_->unmapBuffers(device_name_);
        return false;
    }

    changes_ = changes.data;
    screen_ = screen.data;
    return true;
}

void DFMirageHelper::unmapMemory()
{
    platform_->unmapBuffers(device_name_);
    changes_ = nullptr;
    screen_ = nullptr;
}

} // namespace base
