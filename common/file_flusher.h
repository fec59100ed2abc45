#ifndef COMMON_FILE_FLUSHER_H
#define COMMON_FILE_FLUSHER_H

#include <atomic>
#include <thread>

namespace common {

// Takes what has been written of a file all the way to the disk (fdatasync) on a thread of its
// own while the file is still being written. A disk's flush takes as long as the data it holds
// unflushed, and the flush that ends a file (before it is named) is waited for: without these
// the whole file was left to it, a pause at the end of every large copy (0.16 s for 256 MiB).
class FileFlusher
{
public:
    // |fd| stays open while this object lives.
    explicit FileFlusher(int fd);
    // Waits for a flush under way.
    ~FileFlusher();

    // Starts a flush unless one is under way; false when none was started.
    bool flush();

    // Waits for a flush under way; false when any of them failed. A write error that a flush
    // reports is not reported again to a later flush of the same file, so the owner asks this
    // as well as its own last flush.
    bool finish();

private:
    const int fd_;
    std::thread thread_;
    std::atomic<bool> running_{ false };
    std::atomic<bool> failed_{ false };

    FileFlusher(const FileFlusher&) = delete;
    FileFlusher& operator=(const FileFlusher&) = delete;
};

} // namespace common

#endif // COMMON_FILE_FLUSHER_H
