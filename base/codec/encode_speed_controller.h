#ifndef BASE_CODEC_ENCODE_SPEED_CONTROLLER_H
#define BASE_CODEC_ENCODE_SPEED_CONTROLLER_H

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace base {

// Picks a real-time codec's speed from the time its frames take, so that one frame's encode fits
// the 40 ms capture pace: frames over the pace (late: the next capture waits for them) make the
// next ones faster, a run of frames with room to spare makes them slower (better pictures, fewer
// bytes) one step at a time. Room alone never raises the speed: a step faster may lose the move
// a slower one finds, and cost twice the bytes for frames that came in time anyway.
// A speed left for late frames is gone back to as soon as its frames would keep the pace again:
// what the frames at the faster speed take now, times what the slower one took against it.
// Where a faster speed is needed, it is the one that made the fewest bytes of the same content a
// short while ago while keeping the pace, if any; a step slower that keeps the pace at a third
// fewer bytes stays.
// Single frames vary widely (a scrolled page's frames take from a half to three times their usual
// time), so every decision looks at what the frames at the current speed typically take: the
// median of the last eight. One slow frame among quick ones changes nothing; at a new speed two
// slow ones in a row already make most of its frames slow, and raise it again. A speed compared
// with another (a try) is judged by a whole window.
// A faster speed is not always quicker: it searches less, and a scrolled page it no longer finds
// the move of costs more time and many more bytes than at a slower speed. So a run of frames that
// fit the pace without being quick tries a step slower too, and goes on down while the slower
// speeds are no slower; a try that is slower and not quick goes back, and the next waits twice as
// long, as does a try whose first frames are mostly late, at once. The same holds going up: when
// the frames after a step faster take longer than the ones that caused it, the speed goes back
// and slow frames keep it for a while; and a run of slow frames at the fastest speed tries a
// slower one.
// Time alone is a poor guide there: other programs that come and go make the frames at one speed
// slow and those at the next quick. The bytes a speed makes do not depend on them: a step faster
// whose frames carry twice the bytes or more no longer finds what moved, and costs more time too,
// so it goes back and is held like a step that turned out slower, also far over the limit when it
// is no quicker; a step that keeps the pace the slower speed failed stays, whatever its bytes.
// A step slower that saves a third of the bytes and keeps the pace stays, slower or not. What
// each speed made is remembered for a while: a try from a speed that makes half as many
// bytes again as a slower one goes straight to that one, past the speeds between that code all
// anew alike, as long as the content is the same: a speed whose frames make twice or half what
// they made before shows other content, and what the speeds made is forgotten; so is a hold for
// the bytes when the speed held to saves less than a third of the faster one's.
// After a heavy scene the speed may be where every step slower is a little slower and codes the
// page anew alike, so no try ever reaches the speed that finds its move. Now and then (once a
// minute at most) a try that is slower though its frames keep the capture pace goes on down a step
// at a time, a probe, until a speed makes a third fewer bytes of the same content; the tries go
// on from there. Out of the pace, or a step above the slowest speed (which the tries reach from
// the speeds that found the move), it goes back.
// The speeds from |costly_from| on cost the most bytes (and the picture's quality) on any content;
// they are taken only while the frames at the speed below them are too slow for twenty a second.
// Below them, as at the fastest, a run of slow frames tries a slower speed.
// The speed stays between |slowest| and |fastest|.
class EncodeSpeedController
{
public:
    EncodeSpeedController(int slowest, int fastest, int costly_from = kNoCostlySpeeds);

    static constexpr int kNoCostlySpeeds = 1 << 30;

    int speed() const { return speed_; }

    // After a frame that took |encode_time| and came to |bytes| (0: not counted); returns the
    // speed for the next frame.
    int onFrameEncoded(std::chrono::microseconds encode_time, size_t bytes = 0);

    // An encode over this is late: the capture pace, which capture and sending keep on threads of
    // their own.
    static constexpr std::chrono::milliseconds kSlowFrame{ 40 };
    // Frames under this could afford a slower speed.
    static constexpr std::chrono::milliseconds kQuickFrame{ 12 };
    // Frames up to this still reach the client twenty times a second: the costly speeds are not
    // worth taking for them.
    static constexpr std::chrono::milliseconds kFloorFrame{ 50 };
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
    // Frames of a speed that typically carry this many times the bytes of another's code what
    // the other finds moved anew.
    static constexpr size_t kBytesCliff = 2;
    // A slower speed whose frames carry at most this part of the bytes (2/3) is worth its time
    // while it keeps the pace.
    static constexpr size_t kFewerBytes[2] = { 2, 3 };
    // Steps faster that doubled the bytes but were quicker, in a row, after which the next one
    // stays where the slower speed's frames are too slow for twenty a second: the frames keep the
    // pace at the cost of the bytes.
    static constexpr int kCliffQuicker = 2;
    // Frames for which what a speed made is remembered (a minute at the pace).
    static constexpr int64_t kRecordAge = 1500;
    // Frames up to this keep the capture pace: a probe goes on down while its steps do.
    static constexpr std::chrono::milliseconds kProbeFrame{ 40 };

private:
    // The bytes a speed's frames typically made when it was last judged, the time they took, and
    // the frame then.
    struct Record
    {
        size_t bytes = 0;
        std::chrono::microseconds time{ 0 };
        int64_t frame = 0;
    };

    // What a frame at this speed typically takes: the median of the window, the lower one of two
    // unless |upper|. While it holds fewer than |least| frames the missing ones count as taking
    // nothing, so that the result is only over a limit when the frames seen already make it so.
    std::chrono::microseconds typicalTime(int least, bool upper = false) const;
    // The same for the frames' bytes.
    size_t typicalBytes(int least) const;
    bool judged() const { return frame_count_ >= kJudged; }

    void setSpeed(int speed);
    // What frames at this speed typically make now.
    void remember(std::chrono::microseconds time, size_t bytes);
    // One step slower, or straight to a slower speed that made half of |bytes_before| or less a
    // short while ago; to be tried against |time_before| and |bytes_before|.
    void stepDown(std::chrono::microseconds time_before, size_t bytes_before);
    void forgetRecords();
    // Made a short while ago: what the speed makes of the content now.
    bool isFresh(const Record& record) const;
    // Back to the speed left for late frames when its frames are expected to keep the pace now.
    bool returnToLateFrom(std::chrono::microseconds settled);
    // Back to the speed a step faster came from, where slow frames keep it for a while; |bytes|:
    // what the faster speed's frames made, when that is what it was held back for (then back to
    // the speed that made the fewest).
    void holdRaisedFrom(size_t bytes);

    const int slowest_;
    const int fastest_;
    const int costly_from_;
    int speed_;

    // The last frames at |speed_|, oldest overwritten first.
    std::array<std::chrono::microseconds, kWindow> frames_{};
    std::array<size_t, kWindow> bytes_{};
    int frame_count_ = 0;
    int next_frame_ = 0;

    std::vector<Record> records_;
    int64_t frame_number_ = 0;

    int quick_frames_ = 0;
    int fitting_frames_ = 0;
    int try_run_ = kTryRun;
    // The speed was just made a step slower; frames typically took this long where the steps down
    // began.
    bool trying_ = false;
    int try_from_ = 0;
    std::chrono::microseconds before_try_{ 0 };
    size_t before_try_bytes_ = 0;
    // The try goes on down a step at a time to find a speed that makes fewer bytes; at most
    // once in |kRecordAge| frames, the last one begun at |last_probe_|.
    bool probing_ = false;
    int64_t last_probe_ = -kRecordAge;
    // The speed was just made faster, from |raised_from_|, by frames that typically took
    // |before_raise_|.
    bool raised_ = false;
    int raised_from_ = 0;
    std::chrono::microseconds before_raise_{ 0 };
    // The same, of two medians the lower one: what a whole window at the faster speed is
    // compared with.
    std::chrono::microseconds before_raise_settled_{ 0 };
    // The fewest bytes that speed, or a slower one whose frames came twenty times a second, made
    // of this content a short while ago, and the speed that made them.
    size_t before_raise_bytes_ = 0;
    int fewest_from_ = 0;
    // Frames left that keep the speed though slow, after a step faster turned out slower; the next
    // hold is this long.
    int hold_frames_ = 0;
    size_t hold_bytes_ = 0;
    // The slowest speed left for late frames (0: none) and what its frames typically took then;
    // what the frames at |fast_speed_| typically took once judged there, against which the time
    // at |late_from_| is expected to scale.
    int late_from_ = 0;
    std::chrono::microseconds late_time_{ 0 };
    int fast_speed_ = 0;
    std::chrono::microseconds fast_time_{ 0 };
    // Gone back to |late_from_| from |try_from_|; judged by whether its frames are late.
    bool returning_ = false;
    // Steps faster held back as doubling the bytes though quicker, in a row.
    int cliff_quicker_ = 0;
    int hold_run_ = kTryRun;
    // Frames at the fastest speed that were typically slow.
    int slow_at_fastest_ = 0;
};

} // namespace base

#endif // BASE_CODEC_ENCODE_SPEED_CONTROLLER_H
