/*
 * Brings a mirror driver up and down and turns its shared memory into screen updates. start()
 * finds the device, attaches, loads and maps it, setting a flag after each of the last three
 * steps, and stop() undoes only the steps whose flags are set. In between, readRing() follows the
 * driver's counter through the change ring to collect rectangles, and copyRegion() fetches their
 * pixels from the screen buffer. Both need the pointers that a derived class sets in mapMemory().
 */
#include "base/desktop/mirror_helper.h"

#include "base/desktop/dfmirage_helper.h"
#include "base/desktop/frame.h"
#include "base/desktop/mv2_helper.h"
#include "base/desktop/region.h"
#include "base/logging.h"

#include <cstring>

namespace base {

namespace {

constexpr char kMachineKeyPrefix[] = "\\Registry\\Machine\\";

int32_t readInt32(const uint8_t* data)
{
    int32_t value = 0;
    memcpy(&value, data, sizeof(value));
    return value;
}

} // namespace

// |platform| is kept as a bare pointer and used again in stop(), so it must outlive the helper.
MirrorHelper::MirrorHelper(MirrorDriverPlatform* platform, const Rect& screen_rect)
    : platform_(platform),
      screen_rect_(screen_rect)
{
    // Nothing.
}

bool MirrorHelper::start(const char* adapter, const char* kind)
{
    if (!findDisplayDevice(platform_, adapter, &device_name_, &device_key_))
    {
        LOG(WARNING) << "Could not find " << kind << " mirror driver";
        return false;
    }

    if (!attachToDesktop(platform_, device_key_, true))
    {
        LOG(WARNING) << "Could not attach mirror driver to desktop";
        return false;
    }
    // Set before loading, so that stop() also takes the attachment back when a later step fails.
    attached_ = true;

    if (!update(true))
    {
        LOG(WARNING) << "Could not load mirror driver";
        return false;
    }
    loaded_ = true;

    if (!mapMemory())
    {
        LOG(WARNING) << "Could not map memory for mirror driver";
        return false;
    }
    mapped_ = true;
    return true;
}

void MirrorHelper::stop()
{
    if (mapped_)
        unmapMemory();
    if (attached_)
        attachToDesktop(platform_, device_key_, false);
    if (loaded_)
        update(false);
    mapped_ = false;
    attached_ = false;
    loaded_ = false;
}

bool MirrorHelper::update(bool load)
{
    // A null rectangle stands for unloading. Only negative results count as failure, so
    // DISP_CHANGE_RESTART, which is 1, passes.
    const int result = platform_->changeDisplaySettings(device_name_, load ? &screen_rect_ : nullptr);
    if (result < 0)
    {
        LOG(WARNING) << "ChangeDisplaySettingsExW failed: " << result;
        return false;
    }
    return true;
}

// static
std::unique_ptr<MirrorHelper> MirrorHelper::create(MirrorDriverPlatform* platform,
                                                   const Rect& screen_rect)
{
    // A failed attempt has already run stop() when it returns null, so the second driver is tried
    // only after that.
    std::unique_ptr<MirrorHelper> helper = Mv2Helper::create(platform, screen_rect);
    if (!helper)
        helper = DFMirageHelper::create(platform, screen_rect);
    return helper;
}

// static
bool MirrorHelper::findDisplayDevice(MirrorDriverPlatform* platform, const std::string& adapter,
                                     std::string* device_name, std::string* device_key)
{
    for (const MirrorDriverPlatform::DisplayDevice& device : platform->displayDevices())
    {
        if (device.device_string != adapter)
            continue;

        *device_name = device.device_name;
        // Without the terminating zero the prefix has 18 characters. What follows it becomes the
        // key: \Registry\Machine\System\A gives System\A.
        const size_t prefix = sizeof(kMachineKeyPrefix) - 1;
        // A key outside the machine root is no key we may write to: the device is not usable.
        if (device.device_key.compare(0, prefix, kMachineKeyPrefix) != 0)
        {
            LOG(WARNING) << "Display device key outside the machine root: " << device.device_key;
            return false;
        }
        *device_key = device.device_key.substr(prefix);
        return true;
    }
    return false;
}

// static
bool MirrorHelper::attachToDesktop(MirrorDriverPlatform* platform, const std::string& key,
                                   bool attach)
{
    if (!platform->openDeviceKey(key))
    {
        LOG(WARNING) << "Unable to open registry key for device: the key cannot be opened";
        return false;
    }

    if (attach)
    {
        std::optional<uint32_t> value = platform->attachValue(key);
        // An existing attachment is only reported; the value is set to 1 all the same.
        if (value && *value != 0)
            LOG(WARNING) << "Mirror driver is already attached by another application";
    }

    if (!platform->setAttachValue(key, attach ? 1 : 0))
    {
        LOG(WARNING) << "Unable to set value for registry key: the value cannot be written";
        return false;
    }
    return true;
}

// static
size_t MirrorHelper::changeBufferSize(int ring_length, size_t record_size)
{
    return 4 + static_cast<size_t>(ring_length) * record_size;
}

size_t MirrorHelper::screenBufferSize() const
{
    return static_cast<size_t>(screen_rect_.width()) * static_cast<size_t>(screen_rect_.height()) *
           4;
}

bool MirrorHelper::readRing(int ring_length, size_t record_size, Region* region)
{
    uint32_t counter = 0;
    memcpy(&counter, changes_, sizeof(counter));

    // The driver writes the counter at any time; one outside the ring is a broken driver, not a
    // position to read from.
    if (counter >= static_cast<uint32_t>(ring_length))
    {
        LOG(ERROR) << "Mirror driver reported change record " << counter << " beyond its ring of "
                   << ring_length;
        return false;
    }

    const Rect surface = Rect::makeSize(screen_rect_.size());
    // The counter is where the pass stops, not a record to read. With a ring of 2000, last_read_
    // at 1998 and the counter at 1, records 1998, 1999 and 0 are read. Equal values mean nothing
    // new.
    int i = last_read_;
    while (i != static_cast<int>(counter))
    {
        const uint8_t* record = changes_ + 4 + static_cast<size_t>(i) * record_size;
        Rect rect = Rect::makeLTRB(readInt32(record + 4), readInt32(record + 8),
                                   readInt32(record + 12), readInt32(record + 16));
        // Coordinates count from the corner of the mirrored rectangle. Clipping keeps copyRegion()
        // inside the screen buffer when a record reaches past the surface.
        rect.intersectWith(surface);
        if (!rect.isEmpty())
            region->addRect(rect);
        i = (i + 1) % ring_length;
    }
    last_read_ = i;
    return true;
}

// |region| must lie within the surface, since nothing is clipped here. At width 1920 a row takes
// 7680 bytes, so a rectangle at left 10, top 2 starts at byte 2 * 7680 + 40 = 15400.
void MirrorHelper::copyRegion(Frame* frame, const Region& region) const
{
    const int stride = screen_rect_.width() * 4;
    for (Region::Iterator it(region); !it.isAtEnd(); it.advance())
    {
        const Rect rect = it.rect();
        frame->copyPixelsFrom(screen_ + static_cast<size_t>(rect.top()) * stride +
                                  static_cast<size_t>(rect.left()) * 4,
                              stride, rect);
    }
}

} // namespace base
