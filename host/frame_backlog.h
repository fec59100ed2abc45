#ifndef HOST_FRAME_BACKLOG_H
#define HOST_FRAME_BACKLOG_H

#include <cstddef>
#include <list>

namespace host {

// The encoded frames the service holds for desktop clients over all of them together: frames sent
// to a client's link that it has not written yet. Each link holds at most a few frames of its own,
// but a whole 1080p screen of new detail codes to megabytes a frame, and clients that lag behind
// would otherwise add up with their number.
//
// Two rules keep the sum bounded while a client that reads still gets its pictures:
// - Once the frames of all links reach kCapacity, a link that already holds a frame gets no
//   newer one until that one is written: every link keeps one frame in flight, so a reading
//   client always gets its next picture, and the sum grows by at most one frame a link.
// - A link that wrote nothing for a while has its video encoder let go and gets no frame at all
//   until it has taken what it holds; a frame its link has begun cannot be taken back. Once
//   such stalled links hold more than kStalledCapacity, those stalled longest are dropped first
//   until the rest fit. The one stalled last is always kept: a single client that stops
//   reading for a while is not dropped for it, whatever its frames weigh.
// Service thread only.
class FrameBacklog
{
public:
    class StalledHolder
    {
    public:
        virtual ~StalledHolder() = default;
        // Its stalled frames were too many for the service: it is to be disconnected. It is no
        // longer counted as stalled.
        virtual void onStalledDropped() = 0;
    };

    static constexpr size_t kCapacity = 32 * 1024 * 1024;
    static constexpr size_t kStalledCapacity = 16 * 1024 * 1024;

    // The service's backlog.
    static FrameBacklog& service();

    FrameBacklog(size_t capacity, size_t stalled_capacity);
    ~FrameBacklog();

    FrameBacklog(const FrameBacklog&) = delete;
    FrameBacklog& operator=(const FrameBacklog&) = delete;

    // A frame of |bytes| went to a link, or was written (or dropped with its link).
    void add(size_t bytes);
    void remove(size_t bytes);
    // A link that holds a frame may take another.
    bool hasRoom() const { return bytes_ < capacity_; }

    // |holder|'s link stalled with |bytes| of frames unwritten; those stalled before it may be
    // dropped for it.
    void addStalled(StalledHolder* holder, size_t bytes);
    // |bytes| of a stalled holder's frames were written; once all are, it is no longer stalled.
    void stalledWritten(StalledHolder* holder, size_t bytes);
    void removeStalled(StalledHolder* holder);

    size_t bytes() const { return bytes_; }
    size_t stalledBytes() const { return stalled_bytes_; }
    size_t stalledHolders() const { return stalled_.size(); }

    // Test seam: the limits of the service's backlog; 0 restores the defaults.
    static void setServiceLimitsForTesting(size_t capacity, size_t stalled_capacity);

private:
    struct Stalled
    {
        StalledHolder* holder;
        size_t bytes;
    };

    std::list<Stalled>::iterator findStalled(StalledHolder* holder);

    size_t capacity_;
    size_t stalled_capacity_;
    size_t bytes_ = 0;
    size_t stalled_bytes_ = 0;
    // Oldest stall first.
    std::list<Stalled> stalled_;
};

} // namespace host

#endif // HOST_FRAME_BACKLOG_H
