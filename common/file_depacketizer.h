#ifndef COMMON_FILE_DEPACKETIZER_H
#define COMMON_FILE_DEPACKETIZER_H

#include "base/files/scoped_fd.h"
#include "common/file_flusher.h"
#include "proto/file_transfer.pb.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace common {

// Writes the packets of an upload into a local file. The data goes into a file of no name in the
// target's folder that takes the target's place only when the last packet has been written, so
// an upload that is cancelled or broken off never damages a file it was meant to overwrite, and
// one whose process is killed leaves nothing behind. Where the file system has no unnamed files,
// a named temporary file beside the target stands in (removed unless the process is killed).
class FileDepacketizer
{
public:
    // Drops the unfinished file unless the upload was completed.
    ~FileDepacketizer();

    // Null when the target cannot be created or replaced. Whether an existing file may be
    // replaced at all is the caller's decision; with |overwrite| false a file that appears in the
    // meantime is not replaced at the end either.
    static std::unique_ptr<FileDepacketizer> create(const std::filesystem::path& file_path,
                                                    bool overwrite);

    // False when the packet cannot be accepted: a write failure, an empty packet that does not
    // end the upload, a packet out of order (no FIRST_PACKET first, or FIRST_PACKET again), more
    // data than the announced size, or LAST_PACKET before all of it has arrived. An empty packet
    // with LAST_PACKET only ends the upload without a file: it is accepted, and the file is
    // dropped with this object.
    bool writeNextPacket(const proto::FilePacket& packet);

    // The data of a large file goes to the disk in parts of this size while the file is written,
    // so that little is left for the flush at its end.
    static constexpr uint64_t kWriteBackSize = 8 * 1024 * 1024;
    // And is flushed from the disk's cache once this much more has been written (in the
    // background, one flush at a time), so that the flush at the end finds at most about this.
    static constexpr uint64_t kFlushSize = 2 * kWriteBackSize;

private:
    FileDepacketizer(base::ScopedFd folder_fd,
                     const std::string& file_name,
                     const std::string& temp_name,
                     int fd,
                     bool overwrite);
    bool commit();

    // The target's folder as it was found at the start; the file is named in it, never by a
    // path looked up again.
    const base::ScopedFd folder_fd_;
    const std::string file_name_;
    // Empty while the file has no name.
    std::string temp_name_;
    int fd_;
    const bool overwrite_;
    bool started_ = false;
    bool committed_ = false;
    uint64_t file_size_ = 0;
    uint64_t left_size_ = 0;
    // Where the data not yet handed to the disk starts.
    uint64_t write_back_start_ = 0;
    // Where the data written after the last background flush started begins.
    uint64_t flush_start_ = 0;
    // Made once the file has grown to kFlushSize.
    std::unique_ptr<FileFlusher> flusher_;

    FileDepacketizer(const FileDepacketizer&) = delete;
    FileDepacketizer& operator=(const FileDepacketizer&) = delete;
};

} // namespace common

#endif // COMMON_FILE_DEPACKETIZER_H
