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
    const bool tried = trying_;
    trying_ = false;

    if (encode_time > kSlowFrame)
    {
        // Far over the limit: two steps, so that a heavy scene is at pace within a few frames.
        const int steps = (encode_time > 2 * kSlowFrame) ? 2 : 1;
        speed_ = std::min(speed_ + steps, fastest_);
        quick_frames_ = 0;
        fitting_frames_ = 0;
        if (tried)
            try_run_ = std::min(try_run_ * 2, kLongestTryRun);
        return speed_;
    }

    if (tried)
    {
        // The slower speed was no slower (within 5 %) than where the steps down began: the faster
        // ones only lost what they did not search for.
        if (encode_time * 20 <= before_try_ * 21)
        {
            try_run_ = kTryRun;
            stepDown(before_try_);
            return speed_;
        }
        // Slower and not quick: the time is not worth the step.
        if (encode_time >= kQuickFrame)
        {
            speed_ = std::min(speed_ + 1, fastest_);
            quick_frames_ = 0;
            fitting_frames_ = 0;
            try_run_ = std::min(try_run_ * 2, kLongestTryRun);
            return speed_;
        }
        try_run_ = kTryRun;
    }

    ++fitting_frames_;
    if (encode_time < kQuickFrame)
    {
        if (++quick_frames_ >= kQuickRun)
        {
            speed_ = std::max(speed_ - 1, slowest_);
            quick_frames_ = 0;
            fitting_frames_ = 0;
        }
    }
    else
    {
        quick_frames_ = 0;
    }

    if (fitting_frames_ >= try_run_)
        stepDown(encode_time);
    return speed_;
}

void EncodeSpeedController::stepDown(std::chrono::microseconds time_before)
{
    quick_frames_ = 0;
    fitting_frames_ = 0;
    if (speed_ <= slowest_)
        return;
    --speed_;
    trying_ = true;
    before_try_ = time_before;
}

} // namespace base
