#ifndef BASE_WIN_MONITOR_ENUMERATOR_H
#define BASE_WIN_MONITOR_ENUMERATOR_H

#include "base/edid.h"
#include "base/win/device_enumerator.h"

#include <memory>

namespace base::win {

// The display connectors of the graphics cards (/sys/class/drm/card*-*) that have a monitor
// attached. The friendly name is empty; the description is the connector ("HDMI-A-1").
class MonitorEnumerator : public DeviceEnumerator
{
public:
    explicit MonitorEnumerator(const std::filesystem::path& root = "/");
    ~MonitorEnumerator() override;

    // The current monitor's EDID when it is present and valid.
    std::unique_ptr<Edid> edid() const;
};

} // namespace base::win

#endif // BASE_WIN_MONITOR_ENUMERATOR_H
