/*
 * Provides the platform for a system without mirror drivers: no devices are listed and every
 * request is answered with failure or no value, while the unmap calls do nothing.
 */
#include "base/desktop/mirror_driver_platform.h"

namespace base {

namespace {

// No display driver of this system mirrors the screen into shared memory.
class NoMirrorDriverPlatform final : public MirrorDriverPlatform
{
public:
    std::vector<DisplayDevice> displayDevices() final { return {}; }
    bool openDeviceKey(const std::string&) final { return false; }
    std::optional<uint32_t> attachValue(const std::string&) final { return std::nullopt; }
    bool setAttachValue(const std::string&, uint32_t) final { return false; }
    // Must be negative, since that is how the interface reports failure.
    int changeDisplaySettings(const std::string&, const Rect*) final { return -1; }
    bool mapBuffers(const std::string&, Memory*, Memory*) final { return false; }
    void unmapBuffers(const std::string&) final {}
    std::optional<Memory> mapVideoFile(int) final { return std::nullopt; }
    void unmapVideoFile(int) final {}
};

} // namespace

// static
MirrorDriverPlatform* MirrorDriverPlatform::current()
{
    // Built on the first call and shared by all callers, who must not delete it.
    static NoMirrorDriverPlatform platform;
    return &platform;
}

} // namespace base
