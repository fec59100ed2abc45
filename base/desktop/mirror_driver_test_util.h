#ifndef BASE_DESKTOP_MIRROR_DRIVER_TEST_UTIL_H
#define BASE_DESKTOP_MIRROR_DRIVER_TEST_UTIL_H

#include "base/desktop/mirror_driver_platform.h"

#include <map>

namespace base::test {

// A mirror driver as the capturer meets it: one shared-memory block with the counter, the ring of
// change records and the screen buffer. The test draws into it as the driver would.
class SimulatedMirrorDriver final : public MirrorDriverPlatform
{
public:
    enum class Kind
    {
        DFMIRAGE,
        MV2
    };

    // |short_by| makes the block that many bytes shorter than the surface needs.
    SimulatedMirrorDriver(Kind kind, const Size& surface, size_t short_by = 0);
    ~SimulatedMirrorDriver() final;

    int ringLength() const;
    // Fills |rect| of the screen buffer and writes its record at the counter.
    void draw(const Rect& rect, uint32_t argb);
    // Writes a record without drawing (rectangles beyond the surface).
    void addRecord(const Rect& rect);
    void setCounter(uint32_t counter);
    uint32_t pixel(int x, int y) const;

    int loads() const { return loads_; }
    bool isLoaded() const { return loaded_; }
    bool isMapped() const { return !views_.empty(); }
    uint32_t attachValue() const { return attach_value_; }

    std::vector<DisplayDevice> displayDevices() final;
    bool openDeviceKey(const std::string& key) final;
    std::optional<uint32_t> attachValue(const std::string& key) final;
    bool setAttachValue(const std::string& key, uint32_t value) final;
    int changeDisplaySettings(const std::string& device_name, const Rect* rect) final;
    bool mapBuffers(const std::string& device_name, Memory* changes, Memory* screen) final;
    void unmapBuffers(const std::string& device_name) final;
    std::optional<Memory> mapVideoFile(int index) final;
    void unmapVideoFile(int index) final;

private:
    size_t recordSize() const;
    size_t screenOffset() const;
    const uint8_t* mapView();
    void unmapView();

    const Kind kind_;
    const Size surface_;
    int fd_ = -1;
    size_t block_size_ = 0;
    uint8_t* block_ = nullptr;
    std::vector<std::pair<uint8_t*, size_t>> views_;
    uint32_t attach_value_ = 0;
    bool loaded_ = false;
    int loads_ = 0;
};

} // namespace base::test

#endif // BASE_DESKTOP_MIRROR_DRIVER_TEST_UTIL_H
