#ifndef COMMON_FILE_FLUSHER_H
#define COMMON_FILE_FLUSHER_H

#include <atomic>
#include <memory>
#include <thread>

namespace common {

// Takes what has been written of a file all the way to the disk (fdatasync) on a thread of its
// own while the file is still being written. A disk's flush takes as long as the data it holds
// unflushed, and the flush that ends a file (before it is named) is waited for: without these
// the whole file was left to it, a pause at the end of every large copy.
class FileFlusher
{
public:
    // |fd| needs to stay open only while flush() runs: a flush uses a descriptor of its own.
    explicit FileFlusher(int fd);
    // Does not wait: a flush under way ends by itself, with nobody waiting for its file.
    ~FileFlusher();

    // Starts a flush unless one is under way, or kMaxRunningFlushes of the process are; false
    // when none was started.
    bool flush();

    // Waits for a flush under way; false when any of them failed, and then the first failure
    // is logged here, on the owner's thread. A write error that a flush reports is not reported
    // again to a later flush of the same file, so the owner asks this as well as its own last
    // flush.
    bool finish();

    // Flushes under way in the process at most, those of dropped files included: a peer that
    // starts and cancels large copies one after another on a slow disk adds no threads beyond
    // these. Past it, a file is flushed at its end only.
    static constexpr int kMaxRunningFlushes = 4;

    // Test seam: what a flush calls in place of fdatasync; null restores it.
    using FlushFunction = int (*)(int fd);
    static void setFlushFunctionForTesting(FlushFunction function);

private:
    // All that a flush touches besides the process-wide counters: a flush may still run while
    // the process exits, so it never logs; its owner does.
    struct State
    {
        std::atomic<bool> running{ false };
        // errno of the first flush that failed, zero while none has.
        std::atomic<int> error{ 0 };
    };

    const int fd_;
    bool error_logged_ = false;
    // Shared with a flush that may outlive this object.
    const std::shared_ptr<State> state_;
    std::thread thread_;

    FileFlusher(const FileFlusher&) = delete;
    FileFlusher& operator=(const FileFlusher&) = delete;
};

} // namespace common

#endif // COMMON_FILE_FLUSHER_H
