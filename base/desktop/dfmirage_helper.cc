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
    if (mapped_)
        unmapMemory();
    if (attached_)
        attachToDesktop(platform_, device_key_, false);
    if (loaded_)
        update(false);
}

// static
std::unique_ptr<DFMirageHelper> DFMirageHelper::create(MirrorDriverPlatform* platform,
                                                       const Rect& screen_rect)
{
    std::unique_ptr<DFMirageHelper> helper(new DFMirageHelper(platform, screen_rect));

    if (!findDisplayDevice(platform, "Mirage Driver", &helper->device_name_,
                           &helper->device_key_))
    {
        LOG(WARNING) << "Could not find dfmirage mirror driver";
        return nullptr;
    }

    if (!attachToDesktop(platform, helper->device_key_, true))
    {
        LOG(WARNING) << "Could not attach mirror driver to desktop";
        return nullptr;
    }
    helper->attached_ = true;

    if (!helper->update(true))
    {
        LOG(WARNING) << "Could not load mirror driver";
        return nullptr;
    }
    helper->loaded_ = true;

    if (!helper->mapMemory())
    {
        LOG(WARNING) << "Could not map memory for mirror driver";
        return nullptr;
    }
    helper->mapped_ = true;

    LOG(INFO) << "DFMirage helper created with rect: " << screen_rect;
    return helper;
}

bool DFMirageHelper::addUpdatedRects(Region* region)
{
    return readRing(kRingLength, kRecordSize, region);
}

bool DFMirageHelper::update(bool load)
{
    const int result = platform_->changeDisplaySettings(device_name_, load ? &screen_rect_ : nullptr);
    if (result < 0)
    {
        LOG(WARNING) << "ChangeDisplaySettingsExW failed: " << result;
        return false;
    }
    return true;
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
