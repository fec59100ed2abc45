/*
 * Simulates a mirror driver in one memory file laid out as a 4-byte counter, a ring of change
 * records and the screen pixels. Tests write through the block mapped at construction, while the
 * platform calls hand out separate read-only views of the same file, so later drawing shows up in
 * them. The kind sets the ring length, the record size and which mapping call works. Either call
 * needs a prior changeDisplaySettings() with a rectangle.
 */
#include "base/desktop/mirror_driver_test_util.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace base::test {

namespace {

constexpr char kKey[] = "\\Registry\\Machine\\System\\CurrentControlSet\\Video\\{MIRROR}\\0000";
// Equals kKey without its "\Registry\Machine\" prefix; the two must change together.
constexpr char kRelativeKey[] = "System\\CurrentControlSet\\Video\\{MIRROR}\\0000";
constexpr char kDeviceName[] = "\\\\.\\DISPLAY9";

} // namespace

// |short_by| cuts bytes off the end of the file, so the screen, or even the ring, is smaller than
// the surface calls for. It must stay below the full size, as the subtraction is unsigned.
SimulatedMirrorDriver::SimulatedMirrorDriver(Kind kind, const Size& surface, size_t short_by)
    : kind_(kind),
      surface_(surface)
{
    block_size_ = screenOffset() +
                  static_cast<size_t>(surface.width()) * static_cast<size_t>(surface.height()) * 4 -
                  short_by;
    fd_ = memfd_create("orvel-mirror-driver", MFD_CLOEXEC);
    if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(block_size_)) != 0)
        throw std::runtime_error("memfd");
    void* block = mmap(nullptr, block_size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (block == MAP_FAILED)
        throw std::runtime_error("mmap");
    block_ = static_cast<uint8_t*>(block);
}

SimulatedMirrorDriver::~SimulatedMirrorDriver()
{
    // Releases views that the code under test did not unmap.
    while (!views_.empty())
        unmapView();
    munmap(block_, block_size_);
    close(fd_);
}

int SimulatedMirrorDriver::ringLength() const
{
    return kind_ == Kind::DFMIRAGE ? 20000 : 2000;
}

size_t SimulatedMirrorDriver::recordSize() const
{
    return kind_ == Kind::DFMIRAGE ? 52 : 28;
}

// Gives 4 + 20000 * 52 = 1040004 for DFMIRAGE and 4 + 2000 * 28 = 56004 for the other kind.
size_t SimulatedMirrorDriver::screenOffset() const
{
    return 4 + static_cast<size_t>(ringLength()) * recordSize();
}

// The counter names the slot to fill next and picks it unchecked, so it must be below
// ringLength(). It moves on only after the record is written, and wraps from the last slot to 0.
void SimulatedMirrorDriver::addRecord(const Rect& rect)
{
    uint32_t counter = 0;
    memcpy(&counter, block_, 4);
    uint8_t* record = block_ + 4 + counter * recordSize();
    memset(record, 0xEE, recordSize()); // The bytes around the rectangle are the driver's own.
    const int32_t ltrb[4] = {rect.left(), rect.top(), rect.right(), rect.bottom()};
    // The rectangle takes bytes 4 to 19 of the record.
    memcpy(record + 4, ltrb, sizeof(ltrb));
    counter = (counter + 1) % static_cast<uint32_t>(ringLength());
    memcpy(block_, &counter, 4);
}

// Rows follow each other without padding. The rectangle is not clipped and must lie inside the
// surface and the block.
void SimulatedMirrorDriver::draw(const Rect& rect, uint32_t argb)
{
    for (int y = rect.top(); y < rect.bottom(); ++y)
    {
        for (int x = rect.left(); x < rect.right(); ++x)
        {
            memcpy(block_ + screenOffset() +
                       (static_cast<size_t>(y) * surface_.width() + static_cast<size_t>(x)) * 4,
                   &argb, 4);
        }
    }
    addRecord(rect);
}

// Stores the value without reducing it to the ring, unlike addRecord().
void SimulatedMirrorDriver::setCounter(uint32_t counter)
{
    memcpy(block_, &counter, 4);
}

uint32_t SimulatedMirrorDriver::pixel(int x, int y) const
{
    uint32_t value = 0;
    memcpy(&value,
           block_ + screenOffset() +
               (static_cast<size_t>(y) * surface_.width() + static_cast<size_t>(x)) * 4,
           4);
    return value;
}

// The first entry is an unrelated adapter that a search has to pass over.
std::vector<MirrorDriverPlatform::DisplayDevice> SimulatedMirrorDriver::displayDevices()
{
    return {{"Some Display Adapter", "\\\\.\\DISPLAY1", "\\Registry\\Machine\\Other"},
            {kind_ == Kind::DFMIRAGE ? "Mirage Driver" : "mv video hook driver2", kDeviceName,
             kKey}};
}

// Matches the relative key alone, so a caller that leaves the prefix on is refused.
bool SimulatedMirrorDriver::openDeviceKey(const std::string& key)
{
    return key == kRelativeKey;
}

std::optional<uint32_t> SimulatedMirrorDriver::attachValue(const std::string& key)
{
    if (key != kRelativeKey)
        return std::nullopt;
    return attach_value_;
}

bool SimulatedMirrorDriver::setAttachValue(const std::string& key, uint32_t value)
{
    if (key != kRelativeKey)
        return false;
    attach_value_ = value;
    return true;
}

// Just the presence of |rect| matters; its coordinates are not looked at. Unloading blocks new
// mappings but leaves existing views in place.
int SimulatedMirrorDriver::changeDisplaySettings(const std::string& device_name, const Rect* rect)
{
    if (device_name != kDeviceName)
        return -1;
    loaded_ = rect != nullptr;
    if (rect)
        ++loads_;
    return 0;
}

const uint8_t* SimulatedMirrorDriver::mapView()
{
    void* view = mmap(nullptr, block_size_, PROT_READ, MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED)
        return nullptr;
    views_.emplace_back(static_cast<uint8_t*>(view), block_size_);
    return static_cast<uint8_t*>(view);
}

// Drops the newest view; callers make sure there is one.
void SimulatedMirrorDriver::unmapView()
{
    munmap(views_.back().first, views_.back().second);
    views_.pop_back();
}

bool SimulatedMirrorDriver::mapBuffers(const std::string& device_name, Memory* changes,
                                       Memory* screen)
{
    if (kind_ != Kind::DFMIRAGE || device_name != kDeviceName || !loaded_)
        return false;
    const uint8_t* view = mapView();
    if (!view)
        return false;
    // If the file was cut inside the ring, the changes take all of it and the screen gets size 0.
    // Both buffers lie in one view, so a single unmap releases them.
    const size_t change_size = std::min(screenOffset(), block_size_);
    *changes = {view, change_size};
    *screen = {view + change_size, block_size_ - change_size};
    return true;
}

void SimulatedMirrorDriver::unmapBuffers(const std::string& /* device_name */)
{
    if (!views_.empty())
        unmapView();
}

std::optional<MirrorDriverPlatform::Memory> SimulatedMirrorDriver::mapVideoFile(int index)
{
    // The driver writes "video0"; there is no second file.
    if (kind_ != Kind::MV2 || index != 0 || !loaded_)
        return std::nullopt;
    const uint8_t* view = mapView();
    if (!view)
        return std::nullopt;
    // The one file holds counter, ring and screen together, and its size reflects any shortening.
    return Memory{view, block_size_};
}

void SimulatedMirrorDriver::unmapVideoFile(int /* index */)
{
    if (!views_.empty())
        unmapView();
}

} // namespace base::test
