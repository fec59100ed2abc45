#ifndef BASE_CODEC_ENCODE_SPEED_CONTROLLER_H
#define BASE_CODEC_ENCODE_SPEED_CONTROLLER_H

#include <chrono>

namespace base {

// Picks a real-time codec's speed from the time its frames take, so that one frame's encode fits
// the 40 ms capture pace: a frame over the limit makes the next ones faster at once, a run of
// frames with room to spare makes them slower (better pictures, fewer bytes) one step at a time.
// A faster speed is not always quicker: it searches less, and a scrolled page it no longer finds
// the move of costs more time and many more bytes than at a slower speed. So a run of frames that
// fit the pace without being quick tries a step slower too, and goes on down at once while the
// slower speeds are no slower; a try whose frame is slower and not quick goes back, and the next
// waits twice as long. The same holds going up: when the frame after a step faster took longer
// than the one that caused it, the speed goes back and slow frames keep it for a while; and a run
// of slow frames at the fastest speed tries a slower one.
// The speed stays between |slowest| and |fastest|.
class EncodeSpeedController
{
public:
    EncodeSpeedController(int slowest, int fastest);

    int speed() const { return speed_; }

    // After a frame that took |encode_time|; returns the speed for the next frame.
    int onFrameEncoded(std::chrono::microseconds encode_time);

    // An encode over this leaves too little of the pace for capture and sending.
    static constexpr std::chrono::milliseconds kSlowFrame{ 28 };
    // Frames under this could afford a slower speed.
    static constexpr std::chrono::milliseconds kQuickFrame{ 12 };
    // Quick frames in a row before the speed goes down a step.
    static constexpr int kQuickRun = 8;
    // Frames within the pace in a row before a slower speed is tried; the run doubles after each
    // try that was too slow, up to the longest.
    static constexpr int kTryRun = 16;
    static constexpr int kLongestTryRun = 256;

private:
    // One step slower, to be tried against |time_before|.
    void stepDown(std::chrono::microseconds time_before);

    const int slowest_;
    const int fastest_;
    int speed_;
    int quick_frames_ = 0;
    int fitting_frames_ = 0;
    int try_run_ = kTryRun;
    // The speed was just made a step slower; the last frame before the steps down took this long.
    bool trying_ = false;
    std::chrono::microseconds before_try_{ 0 };
    // The speed was just made faster by a slow frame that took |before_raise_|, from
    // |raised_from_|.
    bool raised_ = false;
    int raised_from_ = 0;
    std::chrono::microseconds before_raise_{ 0 };
    // Slow frames left that keep the speed, after a step faster turned out slower; the next hold
    // is this long.
    int hold_frames_ = 0;
    int hold_run_ = kTryRun;
    // Slow frames in a row at the fastest speed.
    int slow_at_fastest_ = 0;
};

} // namespace base

#endif // BASE_CODEC_ENCODE_SPEED_CONTROLLER_H
