#include "base/codec/encode_speed_controller.h"

#include <algorithm>

namespace base {

namespace {

// The median of the first |frame_count| of |values|, with values of nothing for the missing ones
// up to |least|: of two medians the lower one, unless |upper|.
template <typename T, size_t N>
T medianOf(const std::array<T, N>& values, int frame_count, int least, bool upper)
{
    const int window = static_cast<int>(N);
    const size_t count = static_cast<size_t>(std::clamp(std::max(frame_count, least), 1, window));
    std::array<T, N> sorted{};
    std::copy_n(values.begin(), std::min(static_cast<size_t>(frame_count), count), sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count));
    return sorted[upper ? count / 2 : (count - 1) / 2];
}

} // namespace

EncodeSpeedController::EncodeSpeedController(int slowest, int fastest, int costly_from)
    : slowest_(slowest),
      fastest_(std::max(slowest, fastest)),
      costly_from_(costly_from),
      speed_(slowest),
      records_(static_cast<size_t>(fastest_ - slowest_ + 1))
{
    // Nothing.
}

int EncodeSpeedController::onFrameEncoded(std::chrono::microseconds encode_time, size_t bytes)
{
    frames_[static_cast<size_t>(next_frame_)] = encode_time;
    bytes_[static_cast<size_t>(next_frame_)] = bytes;
    next_frame_ = (next_frame_ + 1) % kWindow;
    frame_count_ = std::min(frame_count_ + 1, kWindow);
    ++frame_number_;
    if (hold_frames_ > 0)
        --hold_frames_;
    // Held back for the bytes a step faster made, but this speed saves less than a third of them:
    // the screen shows other content (a scrolled page's frames were in the window the step was
    // taken from), which no slower speed codes for fewer. The hold, and what the speeds made
    // before, go.
    if (hold_bytes_ > 0 && frame_count_ >= kShownSlow)
    {
        if (typicalBytes(kShownSlow) * kFewerBytes[1] > hold_bytes_ * kFewerBytes[0])
        {
            hold_frames_ = 0;
            hold_run_ = kTryRun;
            forgetRecords();
        }
        hold_bytes_ = 0;
    }
    if (encode_time < kQuickFrame)
        ++quick_frames_;
    else
        quick_frames_ = 0;

    // What frames at this speed typically take, as far as the frames so far show: judged on a few
    // frames for a speed too slow, on a whole window for a speed tried against another.
    const std::chrono::microseconds typical = typicalTime(kShownSlow);
    const std::chrono::microseconds settled = typicalTime(kJudged);
    if (judged())
        remember(settled, typicalBytes(kJudged));

    if (raised_)
    {
        // Far over the limit it goes on up instead: holding a slower speed there leaves the
        // frames far behind the pace, unless the faster speed codes anew what the slower one
        // found moved and is no quicker for it. A faster speed that keeps the pace the slower one
        // failed stays, whatever its bytes: late frames are what it was taken for.
        const bool slower = typical * 20 > before_raise_ * 21;
        const bool cliff = before_raise_bytes_ > 0 &&
            typicalBytes(kShownSlow) > kBytesCliff * before_raise_bytes_;
        const bool judged_cliff = cliff && cliff_quicker_ < kCliffQuicker;
        if ((slower && typical <= 2 * kSlowFrame) || (judged_cliff && typical >= before_raise_))
        {
            // The faster speed is slower still, or codes anew what the slower one found moved.
            // When it was quicker nevertheless a few times in a row, it is what keeps the pace.
            cliff_quicker_ = (cliff && typical < before_raise_) ? cliff_quicker_ + 1 : 0;
            holdRaisedFrom(cliff ? typicalBytes(kShownSlow) : 0);
            return speed_;
        }
        // A step that doubled the bytes, still late but not far over the pace, and not clearly
        // quicker: a whole window tells whether it helped before the speed goes on up. Single
        // frames vary too much to tell a few percent apart, and the faster speeds of a scrolled
        // page are slower.
        const bool late = typical > kSlowFrame && typical <= 2 * kSlowFrame;
        if (!judged() && cliff && late && typical * 10 > before_raise_settled_ * 9)
            return speed_;
        if (judged() && cliff && settled > kSlowFrame && settled <= 2 * kSlowFrame &&
            settled * 20 > before_raise_settled_ * 19)
        {
            // No quicker and still late: the step buys nothing but bytes.
            holdRaisedFrom(typicalBytes(kJudged));
            return speed_;
        }
        if (judged())
        {
            raised_ = false;
            hold_run_ = kTryRun;
            cliff_quicker_ = 0;
        }
    }

    // At or below the speed left for late frames, and not trying it: its frames are judged as
    // they come.
    if (late_from_ && speed_ <= late_from_ && !trying_ && !returning_)
        late_from_ = 0;

    if (returning_)
    {
        // Late again at the speed gone back to: the faster speed again, and what the slower one
        // takes against it is measured anew.
        if (typical > kSlowFrame)
        {
            returning_ = false;
            late_time_ = typical;
            fast_speed_ = 0;
            try_run_ = std::min(try_run_ * 2, kLongestTryRun);
            setSpeed(try_from_);
            return speed_;
        }
        if (!judged())
            return speed_;
        // It keeps the pace: the speed goes on from here as from any other.
        returning_ = false;
        late_from_ = 0;
    }

    if (trying_ && !probing_ && typical > kSlowFrame)
    {
        // Late: back as soon as most of the first frames are, and the next try waits twice as
        // long. A try of the speed left for late frames tells what its frames take now.
        if (speed_ == late_from_)
        {
            late_time_ = typical;
            fast_speed_ = 0;
        }
        trying_ = false;
        try_run_ = std::min(try_run_ * 2, kLongestTryRun);
        setSpeed(try_from_);
        return speed_;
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
            stepDown(before_try_, before_try_bytes_);
            return speed_;
        }
        // Within the pace with room (what other programs take from the core does not count in
        // the frames' time, though it delays them) at a third fewer bytes or more: the faster
        // speed lost some of what moved. The steps down go on from here. A probe's step only
        // needs to keep the frames within the capture pace.
        const size_t settled_bytes = typicalBytes(kJudged);
        if (judged() && settled <= kSlowFrame &&
            settled_bytes > 0 &&
            settled_bytes * kFewerBytes[1] <= before_try_bytes_ * kFewerBytes[0])
        {
            trying_ = false;
            probing_ = false;
            try_run_ = kTryRun;
            stepDown(settled, settled_bytes);
            return speed_;
        }
        if (probing_ && typical > kProbeFrame)
        {
            // Out of the capture pace before any slower speed found what moved: back.
            trying_ = false;
            probing_ = false;
            setSpeed(try_from_);
            return speed_;
        }
        // Slower and over the pace, or slower and not quick: the time is not worth the step.
        if ((!probing_ && slower && settled > kSlowFrame) || (judged() && settled >= kQuickFrame))
        {
            // Unless a probe is due, or this is one: then the next step slower is tried while the
            // frames keep the capture pace, as the speeds between may all code anew what a
            // slower one finds moved. The faster speeds never try them otherwise.
            const bool probe = probing_ ||
                (frame_number_ - last_probe_ >= kRecordAge && before_try_bytes_ > 0);
            if (probe && speed_ > slowest_ + 1 && settled <= kProbeFrame)
            {
                if (!probing_)
                    last_probe_ = frame_number_;
                probing_ = true;
                const int from = try_from_;
                stepDown(before_try_, before_try_bytes_);
                try_from_ = from;
                return speed_;
            }
            trying_ = false;
            probing_ = false;
            try_run_ = std::min(try_run_ * 2, kLongestTryRun);
            setSpeed(try_from_);
            return speed_;
        }
        if (!judged())
            return speed_;
        trying_ = false;
        probing_ = false;
        try_run_ = kTryRun;
    }

    if (typical > kSlowFrame)
    {
        fitting_frames_ = 0;
        // Frames that still come twenty times a second do not buy the costly speeds.
        const int ceiling =
            (typical <= kFloorFrame) ? std::min(fastest_, costly_from_ - 1) : fastest_;
        if (speed_ < ceiling)
            slow_at_fastest_ = 0;
        if (hold_frames_ > 0)
            return speed_;
        if (speed_ >= ceiling)
        {
            // Nothing faster to go to: a slower speed may be quicker (a scrolled page it finds
            // the move of), so a run of these tries one too.
            if (++slow_at_fastest_ >= try_run_)
            {
                slow_at_fastest_ = 0;
                stepDown(typical, typicalBytes(kShownSlow));
            }
            return speed_;
        }

        // Far over the limit: two steps, so that a heavy scene is at pace within a few frames.
        const int steps = (typical > 2 * kSlowFrame) ? 2 : 1;
        const int to = std::min(speed_ + steps, ceiling);
        // What the frames here took, of two the slower: the faster speed is judged against it.
        before_raise_ = typicalTime(0, /*upper=*/true);
        before_raise_settled_ = typicalTime(0);
        // Its bytes against the fewest that this speed or a slower one still within twenty
        // frames a second made of the same content: steps that each add less than the cliff (5 a
        // half more, 6 a third more, 7 coding a scrolled page anew) still multiply the bytes of
        // the speed that found the move.
        raised_from_ = speed_;
        fewest_from_ = speed_;
        before_raise_bytes_ = typicalBytes(0);
        for (int speed = slowest_; speed < speed_ && before_raise_bytes_ > 0; ++speed)
        {
            const Record& record = records_[static_cast<size_t>(speed - slowest_)];
            if (isFresh(record) && record.bytes < before_raise_bytes_ && record.time <= kFloorFrame)
            {
                before_raise_bytes_ = record.bytes;
                fewest_from_ = speed;
            }
        }
        // The step, unless a faster speed that kept the pace made a third fewer bytes of the same
        // content a short while ago: that one.
        int cheapest = to;
        const Record& step = records_[static_cast<size_t>(to - slowest_)];
        size_t cheapest_bytes = isFresh(step) ? step.bytes : 0;
        for (int speed = to + 1; speed <= ceiling && cheapest_bytes > 0; ++speed)
        {
            const Record& record = records_[static_cast<size_t>(speed - slowest_)];
            if (isFresh(record) && record.time <= kSlowFrame &&
                record.bytes * kFewerBytes[1] <= cheapest_bytes * kFewerBytes[0])
            {
                cheapest = speed;
                cheapest_bytes = record.bytes;
            }
        }
        const int from = late_from_ ? late_from_ : speed_;
        const std::chrono::microseconds late_time = late_from_ ? late_time_ : typical;
        raised_ = true;
        fast_speed_ = 0;
        late_from_ = from;
        late_time_ = late_time;
        setSpeed(cheapest);
        return speed_;
    }

    if (returnToLateFrom(settled))
        return speed_;

    ++fitting_frames_;
    if (quick_frames_ >= kQuickRun)
    {
        setSpeed(std::max(speed_ - 1, slowest_));
        return speed_;
    }

    if (fitting_frames_ >= try_run_)
        stepDown(typical, typicalBytes(kShownSlow));
    return speed_;
}

std::chrono::microseconds EncodeSpeedController::typicalTime(int least, bool upper) const
{
    // Of two medians the lower one: a speed counts as slow only when most of its frames are.
    return medianOf(frames_, frame_count_, least, upper);
}

size_t EncodeSpeedController::typicalBytes(int least) const
{
    return medianOf(bytes_, frame_count_, least, /*upper=*/false);
}

void EncodeSpeedController::setSpeed(int speed)
{
    quick_frames_ = 0;
    fitting_frames_ = 0;
    if (speed == speed_)
        return;
    // A speed left after a few frames still showed what it makes.
    if (frame_count_ >= 2)
        remember(typicalTime(0), typicalBytes(0));
    speed_ = speed;
    frame_count_ = 0;
    next_frame_ = 0;
}

void EncodeSpeedController::remember(std::chrono::microseconds time, size_t bytes)
{
    Record& own = records_[static_cast<size_t>(speed_ - slowest_)];
    // Twice or half the bytes this speed made before: the screen shows other content now, of which
    // what the other speeds made says nothing (a video area's or a scrolled page's few bytes at the
    // slow speeds would send a whole screen of grain, as costly there, straight down to them).
    // A hold stays: a scrolled page's medians vary that much now and then.
    if (own.bytes > 0 && bytes > 0 &&
        (bytes > kBytesCliff * own.bytes || own.bytes > kBytesCliff * bytes))
    {
        forgetRecords();
    }
    own = { bytes, time, frame_number_ };
}

bool EncodeSpeedController::isFresh(const Record& record) const
{
    return record.bytes > 0 && frame_number_ - record.frame <= kRecordAge;
}

void EncodeSpeedController::forgetRecords()
{
    // Other content: what a slower speed took says nothing about its frames now either.
    late_from_ = 0;
    std::fill(records_.begin(), records_.end(), Record());
}

void EncodeSpeedController::stepDown(std::chrono::microseconds time_before, size_t bytes_before)
{
    quick_frames_ = 0;
    fitting_frames_ = 0;
    if (speed_ <= slowest_)
        return;
    int to = speed_ - 1;
    // A slower speed that made a third fewer bytes or more a short while ago, past speeds that
    // make about as many as this one: what moved is likely still there to be found.
    for (int speed = to - 1; speed >= slowest_; --speed)
    {
        const Record& record = records_[static_cast<size_t>(speed - slowest_)];
        if (isFresh(record) && record.bytes * kFewerBytes[1] <= bytes_before * kFewerBytes[0])
        {
            to = speed;
            break;
        }
    }
    try_from_ = speed_;
    setSpeed(to);
    trying_ = true;
    before_try_ = time_before;
    before_try_bytes_ = bytes_before;
}

bool EncodeSpeedController::returnToLateFrom(std::chrono::microseconds settled)
{
    if (!late_from_ || speed_ <= late_from_ || !judged())
        return false;
    if (fast_speed_ != speed_)
    {
        fast_speed_ = speed_;
        fast_time_ = settled;
    }
    if (fast_time_.count() <= 0)
        return false;
    // What the slower speed's frames took against the faster one's, scaled to the frames now.
    const std::chrono::microseconds expected(settled.count() * late_time_.count() /
                                             fast_time_.count());
    if (expected > kSlowFrame)
        return false;
    try_from_ = speed_;
    trying_ = false;
    probing_ = false;
    returning_ = true;
    setSpeed(late_from_);
    return true;
}

void EncodeSpeedController::holdRaisedFrom(size_t bytes)
{
    // Slow frames keep that speed for a while, twice as long each time.
    raised_ = false;
    setSpeed(bytes ? fewest_from_ : raised_from_);
    hold_frames_ = hold_run_;
    hold_bytes_ = bytes;
    hold_run_ = std::min(hold_run_ * 2, kLongestTryRun);
}

} // namespace base
