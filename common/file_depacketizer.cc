#include "common/file_depacketizer.h"

#include "base/logging.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace common {

namespace {

constexpr int kMaxTempNameAttempts = 16;

bool writeFully(int fd, const char* buffer, size_t size, uint64_t offset)
{
    while (size > 0)
    {
        ssize_t count = pwrite(fd, buffer, size, static_cast<off_t>(offset));
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }

        buffer += count;
        size -= static_cast<size_t>(count);
        offset += static_cast<uint64_t>(count);
    }
    return true;
}

std::string tempName(std::random_device& random)
{
    uint64_t value = (static_cast<uint64_t>(random()) << 32) | random();
    char name[64];
    snprintf(name, sizeof(name), ".orvel-upload-%016" PRIx64 ".part", value);
    return name;
}

// Creates a fresh named file beside the target, with the permissions a new file gets (umask
// applied).
int createTempFile(const std::filesystem::path& folder, std::filesystem::path* temp_path)
{
    std::random_device random;

    for (int i = 0; i < kMaxTempNameAttempts; ++i)
    {
        std::filesystem::path path = folder / tempName(random);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd != -1)
        {
            *temp_path = std::move(path);
            return fd;
        }

        if (errno != EEXIST)
            return -1;
    }

    return -1;
}

// A file of no name in |folder|: it goes with the last descriptor, so whatever ends the process
// (a kill included) leaves nothing behind. -1 with errno where it cannot be made; a file system
// without such files refuses with EOPNOTSUPP (EISDIR or EINVAL from older kernels).
int createUnnamedFile(const std::filesystem::path& folder)
{
    return open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

bool isUnnamedFileRefused(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Gives the unnamed file behind |fd| the name |path|; fails where |path| exists.
bool linkUnnamedFile(int fd, const std::filesystem::path& path)
{
    if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    // Without the right to link by descriptor (only a privileged process has it), by its name
    // in /proc, which names our own descriptors.
    if (errno != ENOENT && errno != EPERM)
        return false;
    const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Links the unnamed file behind |fd| under a fresh temporary name in |folder|.
bool linkUnderTempName(int fd, const std::filesystem::path& folder,
                       std::filesystem::path* temp_path)
{
    std::random_device random;
    for (int i = 0; i < kMaxTempNameAttempts; ++i)
    {
        std::filesystem::path path = folder / tempName(random);
        if (linkUnnamedFile(fd, path))
        {
            *temp_path = std::move(path);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;

    if (errno != EINVAL && errno != ENOSYS)
        return false;

    // A file system without RENAME_NOREPLACE: link() refuses an existing name as well.
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    unlink(from.c_str());
    return true;
}

// The file that is replaced keeps its owner, group, mode and extended attributes, as far as this
// process may set them; what it may not set is left as a new file gets it.
void keepAttributesOf(const std::filesystem::path& replaced, int fd)
{
    struct stat st;
    if (lstat(replaced.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;

    struct stat own;
    if (fstat(fd, &own) == 0 && (own.st_uid != st.st_uid || own.st_gid != st.st_gid))
    {
        // Either both or the group alone (a member of the group may set that).
        if (fchown(fd, st.st_uid, st.st_gid) != 0)
            fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    }
    // After chown, which may clear mode bits. Set-id bits are never carried to new content.
    fchmod(fd, st.st_mode & 0777);

    const ssize_t list_size = llistxattr(replaced.c_str(), nullptr, 0);
    if (list_size <= 0)
        return;

    std::vector<char> names(static_cast<size_t>(list_size));
    const ssize_t got = llistxattr(replaced.c_str(), names.data(), names.size());
    if (got <= 0)
        return;

    for (size_t at = 0; at < static_cast<size_t>(got);)
    {
        const char* name = names.data() + at;
        at += strlen(name) + 1;

        const ssize_t value_size = lgetxattr(replaced.c_str(), name, nullptr, 0);
        if (value_size < 0)
            continue;
        std::vector<char> value(static_cast<size_t>(value_size));
        const ssize_t read_size = lgetxattr(replaced.c_str(), name, value.data(), value.size());
        if (read_size < 0)
            continue;
        if (fsetxattr(fd, name, value.data(), static_cast<size_t>(read_size), 0) != 0)
            LOG(INFO) << "Extended attribute " << name << " not kept: " << strerror(errno);
    }
}

} // namespace

FileDepacketizer::FileDepacketizer(const std::filesystem::path& file_path,
                                   const std::filesystem::path& temp_path,
                                   int fd,
                                   bool overwrite)
    : file_path_(file_path),
      temp_path_(temp_path),
      fd_(fd),
      overwrite_(overwrite)
{
    // Nothing
}

FileDepacketizer::~FileDepacketizer()
{
    if (fd_ != -1)
        close(fd_);

    if (!committed_ && !temp_path_.empty())
        unlink(temp_path_.c_str());
}

// static
std::unique_ptr<FileDepacketizer> FileDepacketizer::create(
    const std::filesystem::path& file_path, bool overwrite)
{
    if (!file_path.has_filename())
        return nullptr;

    std::filesystem::path folder = file_path.parent_path();
    if (folder.empty())
        folder = ".";

    mode_t keep_mode = 0;
    struct stat st;
    if (lstat(file_path.c_str(), &st) == 0)
    {
        if (S_ISDIR(st.st_mode))
            return nullptr;

        if (S_ISREG(st.st_mode))
        {
            // A file that may not be written (read-only, or not ours) is not replaced either.
            int fd = open(file_path.c_str(),
                          O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
            if (fd == -1)
                return nullptr;
            close(fd);
            keep_mode = st.st_mode & 0777;
        }
    }
    else if (errno != ENOENT)
    {
        return nullptr;
    }

    // A named file only where the file system has no unnamed ones: that one stays behind when
    // the process is killed.
    std::filesystem::path temp_path;
    int fd = createUnnamedFile(folder);
    if (fd == -1)
    {
        if (!isUnnamedFileRefused(errno))
            return nullptr;
        fd = createTempFile(folder, &temp_path);
        if (fd == -1)
            return nullptr;
    }

    if (keep_mode)
        fchmod(fd, keep_mode);

    return std::unique_ptr<FileDepacketizer>(
        new FileDepacketizer(file_path, temp_path, fd, overwrite));
}

bool FileDepacketizer::writeNextPacket(const proto::FilePacket& packet)
{
    if (fd_ == -1)
    {
        LOG(WARNING) << "Upload already finished";
        return false;
    }

    const std::string& data = packet.data();
    const bool is_first = packet.flags() & proto::FilePacket::FIRST_PACKET;
    const bool is_last = packet.flags() & proto::FilePacket::LAST_PACKET;

    if (data.empty())
    {
        if (!is_last)
        {
            LOG(WARNING) << "Wrong packet size";
            return false;
        }

        if (!is_first)
        {
            // The sender cancelled: keep the file open so that dropping this object removes it.
            return true;
        }

        if (started_ || packet.file_size() != 0)
        {
            LOG(WARNING) << "Wrong packet size";
            return false;
        }

        started_ = true;
        file_size_ = 0;
        left_size_ = 0;
        return commit();
    }

    if (is_first)
    {
        if (started_)
        {
            LOG(WARNING) << "Unexpected first packet";
            return false;
        }

        started_ = true;
        file_size_ = packet.file_size();
        left_size_ = file_size_;
    }
    else if (!started_)
    {
        LOG(WARNING) << "First packet missing";
        return false;
    }

    if (data.size() > left_size_)
    {
        LOG(WARNING) << "Wrong packet size: " << data.size() << " bytes with " << left_size_
                     << " bytes left";
        return false;
    }

    // The write position comes from the counters, never from the descriptor.
    if (!writeFully(fd_, data.data(), data.size(), file_size_ - left_size_))
    {
        PLOG(WARNING) << "Unable to write file";
        return false;
    }

    left_size_ -= data.size();

    if (!is_last)
        return true;

    if (left_size_ != 0)
    {
        LOG(WARNING) << "Last packet with " << left_size_ << " bytes missing";
        return false;
    }

    file_size_ = 0;
    return commit();
}

bool FileDepacketizer::commit()
{
    int fd = fd_;
    fd_ = -1;

    if (overwrite_)
        keepAttributesOf(file_path_, fd);

    // The data reaches the disk before the name does: a crash must not leave the old name on an
    // empty or partial file.
    if (fdatasync(fd) != 0)
    {
        PLOG(WARNING) << "Unable to write file";
        close(fd);
        return false;
    }

    const std::filesystem::path folder =
        file_path_.parent_path().empty() ? std::filesystem::path(".") : file_path_.parent_path();

    bool named = true;
    if (temp_path_.empty())
    {
        // The unnamed file: linking refuses an existing name by itself; a file to be replaced
        // gets a temporary name first and is renamed over it in one step.
        if (overwrite_)
        {
            named = linkUnderTempName(fd, folder, &temp_path_);
        }
        else
        {
            named = linkUnnamedFile(fd, file_path_);
            committed_ = named;
        }
    }

    if (!named)
    {
        PLOG(WARNING) << "Unable to write file";
        close(fd);
        return false;
    }

    if (close(fd) != 0)
    {
        PLOG(WARNING) << "Unable to write file";
        if (committed_)
        {
            // Linked in place already: the name goes again with what it holds.
            unlink(file_path_.c_str());
            committed_ = false;
        }
        return false;
    }

    if (!committed_)
    {
        const bool renamed = overwrite_ ? rename(temp_path_.c_str(), file_path_.c_str()) == 0
                                        : renameNoReplace(temp_path_, file_path_);
        if (!renamed)
        {
            PLOG(WARNING) << "Unable to write file";
            return false;
        }
        committed_ = true;
    }

    // The new name itself lasts once the folder is on disk as well.
    const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd != -1)
    {
        fsync(folder_fd);
        close(folder_fd);
    }
    return true;
}

} // namespace common
