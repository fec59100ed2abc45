#ifndef BASE_DESKTOP_SHARED_FRAME_H
#define BASE_DESKTOP_SHARED_FRAME_H

#include "base/desktop/frame.h"
#include "base/memory/local_memory.h"

#include <memory>

namespace base {

// A frame on the pixels of another frame, shared by reference. The reference count is not atomic:
// every holder stays on one thread.
class SharedFrame final : public Frame
{
public:
    explicit SharedFrame(const local_shared_ptr<Frame>& frame);
    ~SharedFrame() final;

    static std::unique_ptr<SharedFrame> wrap(std::unique_ptr<Frame> frame);

    // Another shared frame on the same pixels.
    std::unique_ptr<SharedFrame> share();

    const Frame* underlyingFrame() const { return frame_.get(); }

private:
    local_shared_ptr<Frame> frame_;
};

} // namespace base

#endif // BASE_DESKTOP_SHARED_FRAME_H
