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
    const bool raised = raised_;
    raised_ = false;
    if (hold_frames_ > 0)
        --hold_frames_;

    if (raised)
    {
        if (encode_time * 20 > before_raise_ * 21)
        {
            // The faster speed was slower still: back, and slow frames keep this speed for a
            // while, twice as long each time.
            speed_ = raised_from_;
            quick_frames_ = 0;
            fitting_frames_ = 0;
            hold_frames_ = hold_run_;
            hold_run_ = std::min(hold_run_ * 2, kLongestTryRun);
            return speed_;
        }
        hold_run_ = kTryRun;
    }

    // The slower speed was no slower (within 5 %) than where the steps down began: the faster ones
    // only lost what they did not search for.
    if (tried && encode_time * 20 <= before_try_ * 21)
    {
        try_run_ = kTryRun;
        stepDown(before_try_);
        return speed_;
    }

    if (encode_time > kSlowFrame)
    {
        quick_frames_ = 0;
        fitting_frames_ = 0;
        if (speed_ != fastest_)
            slow_at_fastest_ = 0;
        if (tried)
            try_run_ = std::min(try_run_ * 2, kLongestTryRun);
        if (hold_frames_ > 0 && !tried)
            return speed_;
        if (speed_ == fastest_ && !tried)
        {
            // Nothing faster to go to: a slower speed may be quicker (a scrolled page it finds
            // the move of), so a run of these tries one too.
            if (++slow_at_fastest_ >= try_run_)
            {
                slow_at_fastest_ = 0;
                stepDown(encode_time);
            }
            return speed_;
        }

        // Far over the limit: two steps, so that a heavy scene is at pace within a few frames.
        const int steps = (encode_time > 2 * kSlowFrame) ? 2 : 1;
        const int from = speed_;
        speed_ = std::min(speed_ + steps, fastest_);
        if (speed_ != from && !tried)
        {
            raised_ = true;
            raised_from_ = from;
            before_raise_ = encode_time;
        }
        return speed_;
    }

    if (tried)
    {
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
