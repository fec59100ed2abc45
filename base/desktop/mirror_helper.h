#ifndef BASE_DESKTOP_MIRROR_HELPER_H
#define BASE_DESKTOP_MIRROR_HELPER_H

#include "base/desktop/geometry.h"
#include "base/desktop/mirror_driver_platform.h"

#include <memory>
#include <string>

namespace base {

class Frame;
class Region;

// One loaded mirror driver: the rectangle it mirrors, the ring of change records it writes and
// the screen buffer it draws into.
class MirrorHelper
{
public:
    virtual ~MirrorHelper() = default;

    const Rect& screenRect() const { return screen_rect_; }

    // Moves the rectangles reported since the last call into |region|. False for a broken
    // driver (a counter outside its ring): nothing is added then.
    virtual bool addUpdatedRects(Region* region) = 0;

    // Copies |region| from the screen buffer into |frame|.
    void copyRegion(Frame* frame, const Region& region) const;

    // The first driver that can be found, attached, loaded and mapped for |screen_rect|.
    static std::unique_ptr<MirrorHelper> create(MirrorDriverPlatform* platform,
                                                const Rect& screen_rect);
    static bool findDisplayDevice(MirrorDriverPlatform* platform, const std::string& adapter,
                                  std::string* device_name, std::string* device_key);
    static bool attachToDesktop(MirrorDriverPlatform* platform, const std::string& key,
                                bool attach);

protected:
    MirrorHelper(MirrorDriverPlatform* platform, const Rect& screen_rect);

    // Finds the display device described as |adapter|, attaches it to the desktop, loads it for
    // the screen rectangle and maps its memory, stopping at the first step that fails. |kind|
    // names the driver in the log.
    bool start(const char* adapter, const char* kind);
    // Undoes what start() did, last step first. The final class calls it from its destructor, as
    // unmapping is its own.
    void stop();

    virtual bool mapMemory() = 0;
    virtual void unmapMemory() = 0;

    // The records of a ring of |ring_length| records of |record_size| bytes after the counter.
    bool readRing(int ring_length, size_t record_size, Region* region);

    // Bytes the capturer reads: counter and ring, and the screen buffer.
    static size_t changeBufferSize(int ring_length, size_t record_size);
    size_t screenBufferSize() const;

    MirrorDriverPlatform* const platform_;
    const Rect screen_rect_;
    const uint8_t* changes_ = nullptr;
    const uint8_t* screen_ = nullptr;
    int last_read_ = 0;
    std::string device_name_;

private:
    bool update(bool load);

    bool attached_ = false;
    bool loaded_ = false;
    bool mapped_ = false;
    std::string device_key_;
};

} // namespace base

#endif // BASE_DESKTOP_MIRROR_HELPER_H
