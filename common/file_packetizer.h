#ifndef COMMON_FILE_PACKETIZER_H
#define COMMON_FILE_PACKETIZER_H

#include "proto/file_transfer.pb.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>

namespace common {

// Cuts a local file into packets of at most 64 KiB for a download, one per packet request. A file
// that changes while it is read (written in place, cut, grown) fails with a read error rather
// than arriving as a mix of old and new bytes. Files that report size 0 yet have content (as
// those of /proc and /sys do) are read whole when opened.
class FilePacketizer
{
public:
    ~FilePacketizer();

    // Null when |file_path| cannot be opened as a regular file for reading.
    static std::unique_ptr<FilePacketizer> create(const std::filesystem::path& file_path);

    // The next packet, or null after a read failure.
    std::unique_ptr<proto::FilePacket> readNextPacket(const proto::FilePacketRequest& request);

private:
    FilePacketizer(int fd, const struct stat& opened, std::string content);
    bool isUnchanged() const;
    void closeFile();

    int fd_;
    uint64_t file_size_;
    uint64_t left_size_;
    // What the file was when opened; it must still be so before each packet.
    struct timespec modified_;
    struct timespec changed_;
    // The whole content of a file read at open (size 0 reported); empty otherwise.
    std::string content_;

    FilePacketizer(const FilePacketizer&) = delete;
    FilePacketizer& operator=(const FilePacketizer&) = delete;
};

} // namespace common

#endif // COMMON_FILE_PACKETIZER_H
