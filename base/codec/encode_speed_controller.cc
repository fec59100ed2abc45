#include "base/codec/encode_speed_controller.h"

#include <algorithm>

namespace base {

EncodeSpeedController::EncodeSpeedController(int slowest, int fastest)
    : slowest_(slowest),
      fastest_(std::max(slowest, fastest)),
      speed_(slowest)
{
    // Nothing.
}

int EncodeSpeedController::onFrameEncoded(std::chrono::microseconds encode_time)
{
    if (encode_time > kSlowFrame)
    {
        // Far over the limit: two steps, so that a heavy scene is at pace within a few frames.
        const int steps = (encode_time > 2 * kSlowFrame) ? 2 : 1;
        speed_ = std::min(speed_ + steps, fastest_);
        quick_frames_ = 0;
    }
    else if (encode_time < kQuickFrame)
    {
        if (++quick_frames_ >= kQuickRun)
        {
            speed_ = std::max(speed_ - 1, slowest_);
            quick_frames_ = 0;
        }
    }
    else
    {
        quick_frames_ = 0;
    }
    return speed_;
}

} // namespace base
