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
// The most that a file reporting size 0 may hold; such files are read whole at open.
constexpr size_t kMaxUnsizedFileSize = 16 * 1024 * 1024;

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads |fd| to its end; false when it fails or holds more than |limit| bytes.
bool readToEnd(int fd, size_t limit, std::string* content)
{
    char buffer[16 * 1024];
    for (;;)
    {
        ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0)
            return true;
        if (content->size() + static_cast<size_t>(count) > limit)
            return false;
        content->append(buffer, static_cast<size_t>(count));
    }
}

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

FilePacketizer::FilePacketizer(int fd, const struct stat& opened, std::string content)
    : fd_(fd),
      file_size_(content.empty() ? static_cast<uint64_t>(opened.st_size) : content.size()),
      left_size_(file_size_),
      modified_(opened.st_mtim),
      changed_(opened.st_ctim),
      content_(std::move(content))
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

    std::string content;
    if (st.st_size == 0)
    {
        // Size 0 may mean "computed when read" (/proc, /sys): what is read now is the file.
        if (!readToEnd(fd, kMaxUnsizedFileSize, &content))
        {
            LOG(WARNING) << "Unable to read file of unknown size: " << file_path;
            close(fd);
            return nullptr;
        }
        close(fd);
        fd = -1;
    }
    else
    {
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }

    return std::unique_ptr<FilePacketizer>(new FilePacketizer(fd, st, std::move(content)));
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
        const uint64_t offset = file_size_ - left_size_;

        if (!content_.empty())
        {
            data->assign(content_, static_cast<size_t>(offset), static_cast<size_t>(packet_size));
        }
        else
        {
            data->resize(static_cast<size_t>(packet_size));
            if (fd_ == -1 || !readFully(fd_, data->data(), data->size(), offset) ||
                !isUnchanged())
            {
                PLOG(WARNING) << "Unable to read file";
                return nullptr;
            }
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

bool FilePacketizer::isUnchanged() const
{
    // Checked after the bytes are read, so a packet whose bytes may be of a newer version than
    // the packets before it is never sent.
    struct stat st;
    if (fstat(fd_, &st) != 0)
        return false;

    if (static_cast<uint64_t>(st.st_size) != file_size_ || !sameTime(st.st_mtim, modified_) ||
        !sameTime(st.st_ctim, changed_))
    {
        LOG(WARNING) << "File changed while it was read";
        errno = EIO;
        return false;
    }
    return true;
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
