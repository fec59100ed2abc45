#ifndef COMMON_FILE_PACKETIZER_H
#define COMMON_FILE_PACKETIZER_H

#include "proto/file_transfer.pb.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace common {

// Cuts a local file into packets of at most 64 KiB for a download, one per packet request.
class FilePacketizer
{
public:
    ~FilePacketizer();

    // Null when |file_path| cannot be opened as a regular file for reading.
    static std::unique_ptr<FilePacketizer> create(const std::filesystem::path& file_path);

    // The next packet, or null after a read failure.
    std::unique_ptr<proto::FilePacket> readNextPacket(const proto::FilePacketRequest& request);

private:
    FilePacketizer(int fd, uint64_t file_size);
    void closeFile();

    int fd_;
    uint64_t file_size_;
    uint64_t left_size_;

    FilePacketizer(const FilePacketizer&) = delete;
    FilePacketizer& operator=(const FilePacketizer&) = delete;
};

} // namespace common

#endif // COMMON_FILE_PACKETIZER_H
