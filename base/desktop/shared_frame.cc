/*
 * Lets several frames use one set of pixels: each keeps a counted reference to the underlying
 * frame and its own copy of the frame info.
 */
#include "base/desktop/shared_frame.h"

#include <utility>

namespace base {

SharedFrame::SharedFrame(const local_shared_ptr<Frame>& frame)
    : Frame(frame->size(), frame->format(), frame->stride(), frame->frameData(),
            frame->sharedMemory()),
      frame_(frame)
{
    copyFrameInfoFrom(*frame);
}

SharedFrame::~SharedFrame() = default;

// static
std::unique_ptr<SharedFrame> SharedFrame::wrap(std::unique_ptr<Frame> frame)
{
    local_shared_ptr<Frame> shared(frame.release());
    return std::make_unique<SharedFrame>(shared);
}

std::unique_ptr<SharedFrame> SharedFrame::share()
{
    std::unique_ptr<SharedFrame> result = std::make_unique<SharedFrame>(frame_);
    // The constructor took the info of the underlying frame; this frame's own may differ by now.
    result->copyFrameInfoFrom(*this);
    return result;
}

} // namespace base
