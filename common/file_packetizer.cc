#include "common/file_packetizer.h"

#include "base/logging.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

constexpr uint64_t kMaxFilePacketSize = 64 * 1024; // 64 KiB

bool readFully(int fd, char* buffer, size_t size, uint64_t offset)
{
    while (size > 0)
    {
        ssize_t count = pread(fd, buffer, size, static_cast<off_t>(offset));
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0)
        {
            // The file became shorter than it was when opened.
            errno = EIO;
            return false;
        }

        buffer += count;
        size -= static_cast<size_t>(count);
        offset += static_cast<uint64_t>(count);
    }
    return true;
}

} // namespace

FilePacketizer::FilePacketizer(int fd, uint64_t file_size)
    : fd_(fd),
      file_size_(file_size),
      left_size_(file_size)
{
    // Nothing
}

FilePacketizer::~FilePacketizer()
{
    closeFile();
}

// static
std::unique_ptr<FilePacketizer> FilePacketizer::create(const std::filesystem::path& file_path)
{
    // O_NONBLOCK keeps a FIFO from stalling the worker thread until we refuse it below.
    int fd = open(file_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd == -1)
        return nullptr;

    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        close(fd);
        return nullptr;
    }

    int flags = fcntl(fd, F_GETFL);
    if (flags != -1)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    return std::unique_ptr<FilePacketizer>(
        new FilePacketizer(fd, static_cast<uint64_t>(st.st_size)));
}

std::unique_ptr<proto::FilePacket> FilePacketizer::readNextPacket(
    const proto::FilePacketRequest& request)
{
    std::unique_ptr<proto::FilePacket> packet = std::make_unique<proto::FilePacket>();
    packet->set_flags(proto::FilePacket::NO_FLAGS);

    if (request.flags() & proto::FilePacketRequest::CANCEL)
    {
        packet->set_flags(proto::FilePacket::LAST_PACKET);
        return packet;
    }

    const uint64_t packet_size = std::min(left_size_, kMaxFilePacketSize);

    if (packet_size > 0)
    {
        // The read position comes from the counters, never from the descriptor.
        std::string* data = packet->mutable_data();
        data->resize(static_cast<size_t>(packet_size));

        if (fd_ == -1 ||
            !readFully(fd_, data->data(), data->size(), file_size_ - left_size_))
        {
            PLOG(WARNING) << "Unable to read file";
            return nullptr;
        }
    }

    if (left_size_ == file_size_)
    {
        packet->set_flags(packet->flags() | proto::FilePacket::FIRST_PACKET);
        packet->set_file_size(file_size_);
    }

    left_size_ -= packet_size;

    if (!left_size_)
    {
        file_size_ = 0;
        closeFile();
        packet->set_flags(packet->flags() | proto::FilePacket::LAST_PACKET);
    }

    return packet;
}

void FilePacketizer::closeFile()
{
    if (fd_ != -1)
    {
        close(fd_);
        fd_ = -1;
    }
}

} // namespace common
