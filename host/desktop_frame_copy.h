#ifndef HOST_DESKTOP_FRAME_COPY_H
#define HOST_DESKTOP_FRAME_COPY_H

#include "base/desktop/region.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace base {
class Frame;
} // namespace base

namespace host {

// The newest captured picture in the service's own memory, shared by the encoders of every
// desktop client. A captured frame is read in place from the agent's buffer, which the agent
// fills again as soon as it is asked for the next frame, while encoders run on threads of their
// own. A copy that no encoder holds any more is written again, with only what changed since it
// was last written: with many clients, each holding an older copy, no frame-sized buffer is made
// (and faulted in) per frame. Service thread only; a frame handed out is never written again
// while it is held, and may be read on any thread.
class DesktopFrameCopy
{
public:
    DesktopFrameCopy();
    ~DesktopFrameCopy();

    DesktopFrameCopy(const DesktopFrameCopy&) = delete;
    DesktopFrameCopy& operator=(const DesktopFrameCopy&) = delete;

    // The picture of |frame| with its capturer type and points. Its updated region holds, for
    // each rectangle of |frame|'s, the bounds of the pixels in it that differ from the last
    // picture (empty when none does); the whole of the first picture and of a new size. Null
    // when memory for a copy cannot be had, or |frame| is larger than any desktop served
    // (DesktopSessionIpc::kMaxDesktopSide).
    std::shared_ptr<const base::Frame> update(const base::Frame& frame);
    // A capture that no client takes is not copied: what its capturer saw change is carried into
    // the region of the next picture made.
    void skip(const base::Frame& frame);

    // Pictures made so far.
    uint64_t pictures() const { return pictures_; }

    // Drops the copies kept for reuse.
    void clear();
    // Drops the copies kept for reuse that nobody holds, save the newest picture: once a client
    // has gone, the copies it used are not wanted again, and a still screen brings no update to
    // let them go.
    void dropUnheld();

    // Updates a copy that nobody else holds is kept for (10 s at the capture pace). As many
    // copies as were held in that while stay ready, so that clients finishing at different
    // moments cause no new buffers, nor does a client whose link holds it back for seconds at a
    // time (it holds one copy meanwhile, two once it encodes again), and memory goes back once
    // fewer clients read.
    static constexpr int kKeepFreeCopyFor = 250;

private:
    struct Copy
    {
        std::shared_ptr<base::Frame> frame;
        // What differs from the newest picture.
        base::Region stale;
        // Updates since somebody else last held it.
        int free_for = 0;
    };

    // The newest copy is the last one.
    std::vector<Copy> copies_;
    // The capturer's rectangles of the captures skipped since the newest copy.
    base::Region skipped_;
    uint64_t pictures_ = 0;
};

} // namespace host

#endif // HOST_DESKTOP_FRAME_COPY_H
