#ifndef BASE_DESKTOP_MIRROR_DRIVER_PLATFORM_H
#define BASE_DESKTOP_MIRROR_DRIVER_PLATFORM_H

#include "base/desktop/geometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace base {

// What the mirror-driver capturer asks of the system: the display devices, the device's attach
// value, its display settings, and the memory it shares (the escape's two buffers or one of the
// two video files). This system has no mirror drivers: the platform of a real machine lists none,
// so the capturer reports itself unsupported. Tests put a simulated driver in its place.
class MirrorDriverPlatform
{
public:
    struct DisplayDevice
    {
        std::string device_string; // The adapter description.
        std::string device_name;
        std::string device_key;    // As the system gives it, with its "\Registry\Machine\" prefix.
    };

    // Memory the driver shares; |size| is what may be read from |data|.
    struct Memory
    {
        const uint8_t* data = nullptr;
        size_t size = 0;
    };

    virtual ~MirrorDriverPlatform() = default;

    // The platform of this machine.
    static MirrorDriverPlatform* current();

    virtual std::vector<DisplayDevice> displayDevices() = 0;

    // The device's key (relative to the machine root): whether it opens, its "Attach.ToDesktop"
    // value, and writing that value.
    virtual bool openDeviceKey(const std::string& key) = 0;
    virtual std::optional<uint32_t> attachValue(const std::string& key) = 0;
    virtual bool setAttachValue(const std::string& key, uint32_t value) = 0;

    // Loads the driver on |rect| at 32 bits per pixel, or unloads it (no rect). Negative on
    // failure.
    virtual int changeDisplaySettings(const std::string& device_name, const Rect* rect) = 0;

    // The escape that hands out the change buffer and the screen buffer, and its undo.
    virtual bool mapBuffers(const std::string& device_name, Memory* changes, Memory* screen) = 0;
    virtual void unmapBuffers(const std::string& device_name) = 0;

    // One of the two video files (index 0 or 1), mapped whole for reading; and its undo.
    virtual std::optional<Memory> mapVideoFile(int index) = 0;
    virtual void unmapVideoFile(int index) = 0;
};

} // namespace base

#endif // BASE_DESKTOP_MIRROR_DRIVER_PLATFORM_H
