#ifndef BASE_CODEC_ENCODE_SPEED_CONTROLLER_H
#define BASE_CODEC_ENCODE_SPEED_CONTROLLER_H

#include <array>
#include <chrono>

namespace base {

// Picks a real-time codec's speed from the time its frames take, so that one frame's encode fits
// the 40 ms capture pace: frames over the limit make the next ones faster, a run of frames with
// room to spare makes them slower (better pictures, fewer bytes) one step at a time.
// Single frames vary widely (a scrolled page's frames take from a half to three times their usual
// time), so every decision looks at what the frames at the current speed typically take: the
// median of the last eight. One slow frame among quick ones changes nothing; at a new speed two
// slow ones in a row already make most of its frames slow, and raise it again. A speed compared
// with another (a try) is judged by a whole window.
// A faster speed is not always quicker: it searches less, and a scrolled page it no longer finds
// the move of costs more time and many more bytes than at a slower speed. So a run of frames that
// fit the pace without being quick tries a step slower too, and goes on down while the slower
// speeds are no slower; a try that is slower and not quick goes back, and the next waits twice as
// long. The same holds going up: when the frames after a step faster take longer than the ones
// that caused it, the speed goes back and slow frames keep it for a while; and a run of slow
// frames at the fastest speed tries a slower one.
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
    // Frames within the pace before a slower speed is tried; the run doubles after each try that
    // was too slow, up to the longest.
    static constexpr int kTryRun = 16;
    static constexpr int kLongestTryRun = 256;
    // The last frames at the current speed whose median it is judged by.
    static constexpr int kWindow = 8;
    // Frames a speed needs before it counts as no slower or quick.
    static constexpr int kJudged = 8;
    // Frames that can show a speed slow before it is judged: two slow ones of the first two.
    static constexpr int kShownSlow = 3;

private:
    // What a frame at this speed typically takes: the median of the window, the lower one of two
    // unless |upper|. While it holds fewer than |least| frames the missing ones count as taking
    // nothing, so that the result is only over a limit when the frames seen already make it so.
    std::chrono::microseconds typicalTime(int least, bool upper = false) const;
    bool judged() const { return frame_count_ >= kJudged; }

    void setSpeed(int speed);
    // One step slower, to be tried against |time_before|.
    void stepDown(std::chrono::microseconds time_before);

    const int slowest_;
    const int fastest_;
    int speed_;

    // The last frames at |speed_|, oldest overwritten first.
    std::array<std::chrono::microseconds, kWindow> frames_{};
    int frame_count_ = 0;
    int next_frame_ = 0;

    int quick_frames_ = 0;
    int fitting_frames_ = 0;
    int try_run_ = kTryRun;
    // The speed was just made a step slower; frames typically took this long where the steps down
    // began.
    bool trying_ = false;
    std::chrono::microseconds before_try_{ 0 };
    // The speed was just made faster, from |raised_from_|, by frames that typically took
    // |before_raise_|.
    bool raised_ = false;
    int raised_from_ = 0;
    std::chrono::microseconds before_raise_{ 0 };
    // Frames left that keep the speed though slow, after a step faster turned out slower; the next
    // hold is this long.
    int hold_frames_ = 0;
    int hold_run_ = kTryRun;
    // Frames at the fastest speed that were typically slow.
    int slow_at_fastest_ = 0;
};

} // namespace base

#endif // BASE_CODEC_ENCODE_SPEED_CONTROLLER_H
