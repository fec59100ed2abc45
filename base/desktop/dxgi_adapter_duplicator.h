#ifndef BASE_DESKTOP_DXGI_ADAPTER_DUPLICATOR_H
#define BASE_DESKTOP_DXGI_ADAPTER_DUPLICATOR_H

#include "base/desktop/d3d_device.h"
#include "base/desktop/dxgi_output_duplicator.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace base {

class DxgiCursor;
class SharedFrame;

// One adapter (the X screen): its outputs are the RandR monitors, each with its duplicator, all
// captured into one target at their places on the desktop.
class DxgiAdapterDuplicator
{
public:
    struct Context
    {
        std::vector<DxgiOutputDuplicator::Context> contexts;
    };

    explicit DxgiAdapterDuplicator(const D3dDevice& device);
    ~DxgiAdapterDuplicator();

    DxgiAdapterDuplicator(const DxgiAdapterDuplicator&) = delete;
    DxgiAdapterDuplicator& operator=(const DxgiAdapterDuplicator&) = delete;

    bool initialize();
    void setup(Context* context);
    void unregister(const Context* context);
    bool duplicate(Context* context, SharedFrame* target);
    // Completes the captures duplicate() sent, after the caller's round trip.
    void finishCapture();
    // Gives |cursor| the pointer of the desktop captured by duplicate().
    void updateCursor(DxgiCursor* cursor);
    // Where the pointer is for this capture (root coordinates), asked once for all outputs.
    void setPointerPosition(const std::optional<Point>& position)
    {
        pointer_state_.position = position;
    }

    std::string deviceName(int output_id) const;
    int screenCount() const { return static_cast<int>(duplicators_.size()); }
    DxgiOutputDuplicator* duplicator(int index) { return duplicators_[static_cast<size_t>(index)].get(); }
    const Rect& desktopRect() const { return desktop_rect_; }
    void translateRect(const Point& position);
    int64_t numFramesCaptured() const;

private:
    bool doInitialize();
    void selectCursorNotices(bool select);

    D3dDevice device_;
    DxgiOutputDuplicator::PointerState pointer_state_;
    std::vector<std::unique_ptr<DxgiOutputDuplicator>> duplicators_;
    Rect desktop_rect_;
    bool cursor_notices_ = false;
};

} // namespace base

#endif // BASE_DESKTOP_DXGI_ADAPTER_DUPLICATOR_H
