#ifndef BASE_DESKTOP_DXGI_FRAME_H
#define BASE_DESKTOP_DXGI_FRAME_H

#include "base/desktop/dxgi_duplicator_controller.h"
#include "base/desktop/geometry.h"
#include "base/memory/local_memory.h"

#include <memory>
#include <optional>

namespace base {

class SharedFrame;
class SharedMemoryFactory;

namespace x11 {
class XServerPixelBuffer;
} // namespace x11

// A capture target of the duplication capturer: the frame it hands out and the context through
// which the controller remembers what this frame has not received yet. Its pixels persist from
// capture to capture, so each capture copies only what changed; they lie in memory the X server
// writes into (the factory's shared memory, else a private block).
class DxgiFrame
{
public:
    DxgiFrame(local_shared_ptr<DxgiDuplicatorController> controller,
              SharedMemoryFactory* factory);
    ~DxgiFrame();

    DxgiFrame(const DxgiFrame&) = delete;
    DxgiFrame& operator=(const DxgiFrame&) = delete;

    SharedFrame* frame() const { return frame_.get(); }
    DxgiDuplicatorController::Context* context() { return &context_; }

private:
    friend class DxgiDuplicatorController;

    // |pixel_buffer| attaches a new frame's memory to the server.
    bool prepare(const Size& size, int source_id, x11::XServerPixelBuffer* pixel_buffer);

    SharedMemoryFactory* const factory_;
    std::optional<Size> size_;
    int source_id_ = -1;
    std::unique_ptr<SharedFrame> frame_;
    DxgiDuplicatorController::Context context_;
};

} // namespace base

#endif // BASE_DESKTOP_DXGI_FRAME_H
