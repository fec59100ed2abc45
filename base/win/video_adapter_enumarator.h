#ifndef BASE_WIN_VIDEO_ADAPTER_ENUMARATOR_H
#define BASE_WIN_VIDEO_ADAPTER_ENUMARATOR_H

#include "base/win/device_enumerator.h"

namespace base::win {

// The display controllers (PCI class 0x03) of the computer.
class VideoAdapterEnumarator : public DeviceEnumerator
{
public:
    explicit VideoAdapterEnumarator(const std::filesystem::path& root = "/");
    ~VideoAdapterEnumarator() override;

    // The adapter's chip name and the name of its class ("VGA compatible controller").
    std::string adapterString() const;
    std::string chipType() const;
    // The size of the adapter's largest prefetchable memory window (its video memory aperture),
    // in bytes; 0 when unknown.
    uint64_t memorySize() const;
};

} // namespace base::win

#endif // BASE_WIN_VIDEO_ADAPTER_ENUMARATOR_H
