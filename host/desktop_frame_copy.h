#ifndef HOST_DESKTOP_FRAME_COPY_H
#define HOST_DESKTOP_FRAME_COPY_H

#include <memory>

namespace base {
class Frame;
} // namespace base

namespace host {

// The newest captured picture in the service's own memory, shared by the encoders of every
// desktop client. A captured frame is read in place from the agent's buffer, which the agent
// fills again as soon as it is asked for the next frame, while encoders run on threads of their
// own. A copy that no encoder holds any more is updated in place (its changed rectangles only).
// Service thread only; a frame handed out is never written again and may be read on any thread.
class DesktopFrameCopy
{
public:
    DesktopFrameCopy();
    ~DesktopFrameCopy();

    DesktopFrameCopy(const DesktopFrameCopy&) = delete;
    DesktopFrameCopy& operator=(const DesktopFrameCopy&) = delete;

    // The picture of |frame| with its updated region, capturer type and points. Null when memory
    // for a copy cannot be had.
    std::shared_ptr<const base::Frame> update(const base::Frame& frame);

    // Drops the copies kept for reuse.
    void clear();

private:
    std::shared_ptr<base::Frame> last_;
    // The copy before the last one, reused once its readers have let it go.
    std::shared_ptr<base::Frame> spare_;
};

} // namespace host

#endif // HOST_DESKTOP_FRAME_COPY_H
