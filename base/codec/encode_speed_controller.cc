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
    frames_[static_cast<size_t>(next_frame_)] = encode_time;
    next_frame_ = (next_frame_ + 1) % kWindow;
    frame_count_ = std::min(frame_count_ + 1, kWindow);
    if (hold_frames_ > 0)
        --hold_frames_;
    if (encode_time < kQuickFrame)
        ++quick_frames_;
    else
        quick_frames_ = 0;

    // What frames at this speed typically take, as far as the frames so far show: judged on a few
    // frames for a speed too slow, on a whole window for a speed tried against another.
    const std::chrono::microseconds typical = typicalTime(kShownSlow);
    const std::chrono::microseconds settled = typicalTime(kJudged);

    if (raised_)
    {
        // Far over the limit it goes on up instead: holding a slower speed there leaves the
        // frames far behind the pace.
        if (typical * 20 > before_raise_ * 21 && typical <= 2 * kSlowFrame)
        {
            // The faster speed is slower still: back, and slow frames keep this speed for a
            // while, twice as long each time.
            raised_ = false;
            setSpeed(raised_from_);
            hold_frames_ = hold_run_;
            hold_run_ = std::min(hold_run_ * 2, kLongestTryRun);
            return speed_;
        }
        if (judged())
        {
            raised_ = false;
            hold_run_ = kTryRun;
        }
    }

    if (trying_)
    {
        // Compared with where the steps down began (within 5 %). No slower: the faster speeds
        // only lost what they did not search for.
        const bool slower = settled * 20 > before_try_ * 21;
        if (judged() && !slower)
        {
            trying_ = false;
            try_run_ = kTryRun;
            stepDown(before_try_);
            return speed_;
        }
        // Slower and over the pace, or slower and not quick: the time is not worth the step.
        if ((slower && settled > kSlowFrame) || (judged() && settled >= kQuickFrame))
        {
            trying_ = false;
            try_run_ = std::min(try_run_ * 2, kLongestTryRun);
            setSpeed(std::min(speed_ + 1, fastest_));
            return speed_;
        }
        if (!judged())
            return speed_;
        trying_ = false;
        try_run_ = kTryRun;
    }

    if (typical > kSlowFrame)
    {
        fitting_frames_ = 0;
        if (speed_ != fastest_)
            slow_at_fastest_ = 0;
        if (hold_frames_ > 0)
            return speed_;
        if (speed_ == fastest_)
        {
            // Nothing faster to go to: a slower speed may be quicker (a scrolled page it finds
            // the move of), so a run of these tries one too.
            if (++slow_at_fastest_ >= try_run_)
            {
                slow_at_fastest_ = 0;
                stepDown(typical);
            }
            return speed_;
        }

        // Far over the limit: two steps, so that a heavy scene is at pace within a few frames.
        const int steps = (typical > 2 * kSlowFrame) ? 2 : 1;
        // What the frames here took, of two the slower: the faster speed is judged against it.
        before_raise_ = typicalTime(0, /*upper=*/true);
        raised_ = true;
        raised_from_ = speed_;
        setSpeed(std::min(speed_ + steps, fastest_));
        return speed_;
    }

    ++fitting_frames_;
    if (quick_frames_ >= kQuickRun)
    {
        setSpeed(std::max(speed_ - 1, slowest_));
        return speed_;
    }

    if (fitting_frames_ >= try_run_)
        stepDown(typical);
    return speed_;
}

std::chrono::microseconds EncodeSpeedController::typicalTime(int least, bool upper) const
{
    const size_t count = static_cast<size_t>(std::clamp(std::max(frame_count_, least), 1, kWindow));
    std::array<std::chrono::microseconds, kWindow> sorted{};
    std::copy_n(frames_.begin(), std::min(static_cast<size_t>(frame_count_), count), sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count));
    // Of two medians the lower one: a speed counts as slow only when most of its frames are.
    return sorted[upper ? count / 2 : (count - 1) / 2];
}

void EncodeSpeedController::setSpeed(int speed)
{
    quick_frames_ = 0;
    fitting_frames_ = 0;
    if (speed == speed_)
        return;
    speed_ = speed;
    frame_count_ = 0;
    next_frame_ = 0;
}

void EncodeSpeedController::stepDown(std::chrono::microseconds time_before)
{
    quick_frames_ = 0;
    fitting_frames_ = 0;
    if (speed_ <= slowest_)
        return;
    setSpeed(speed_ - 1);
    trying_ = true;
    before_try_ = time_before;
}

} // namespace base
