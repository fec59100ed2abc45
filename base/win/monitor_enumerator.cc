/*
 * Lists the connectors that sysfs shows for the graphics cards and hands them to the base
 * enumerator, which does the stepping. The list is gathered once, during construction, while
 * edid() reads the current connector's file anew on each call.
 */
#include "base/win/monitor_enumerator.h"

#include "base/files/sysfs_util.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

namespace base::win {

namespace {

std::vector<DeviceEnumerator::Device> connectors(const std::filesystem::path& root)
{
    std::vector<DeviceEnumerator::Device> devices;
    const std::filesystem::path drm = underRoot(root, "/sys/class/drm");
    for (const std::string& name : listDirectory(drm))
    {
        // "card0-HDMI-A-1"; the cards themselves and render nodes have no dash.
        const size_t dash = name.find('-');
        if (!startsWith(name, "card") || dash == std::string::npos)
            continue;

        const std::filesystem::path path = drm / name;
        // A missing or empty status does not exclude a connector; a text other than "connected"
        // does.
        const std::string status = readSysfsString(path / "status");
        if (!status.empty() && status != "connected")
            continue;

        DeviceEnumerator::Device device;
        device.sysfs_path = path;
        device.bus = "drm";
        // Cut at the first dash: "card0-HDMI-A-1" gives "HDMI-A-1". The id keeps the card's part,
        // so equal connectors on two cards stay distinct.
        device.description = toValidUtf8(name.substr(dash + 1));
        device.device_id = toValidUtf8("DISPLAY\\" + name);
        devices.push_back(std::move(device));
    }
    return devices;
}

} // namespace

MonitorEnumerator::MonitorEnumerator(const std::filesystem::path& root)
    : DeviceEnumerator(connectors(root), root)
{
    // Nothing.
}

MonitorEnumerator::~MonitorEnumerator() = default;

std::unique_ptr<Edid> MonitorEnumerator::edid() const
{
    std::optional<std::string> data = readFileToString(current().sysfs_path / "edid", 64 * 1024);
    if (!data)
        return nullptr;
    return Edid::create(std::vector<uint8_t>(data->begin(), data->end()));
}

} // namespace base::win
