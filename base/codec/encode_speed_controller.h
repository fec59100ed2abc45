#ifndef BASE_CODEC_ENCODE_SPEED_CONTROLLER_H
#define BASE_CODEC_ENCODE_SPEED_CONTROLLER_H

#include <chrono>

namespace base {

// Picks a real-time codec's speed from the time its frames take, so that one frame's encode fits
// the 40 ms capture pace: a frame over the limit makes the next ones faster at once, a run of
// frames with room to spare makes them slower (better pictures, fewer bytes) one step at a time.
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

private:
    const int slowest_;
    const int fastest_;
    int speed_;
    int quick_frames_ = 0;
};

} // namespace base

#endif // BASE_CODEC_ENCODE_SPEED_CONTROLLER_H
