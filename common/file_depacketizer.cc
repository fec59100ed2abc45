#include "common/file_depacketizer.h"

#include "base/files/scoped_fd.h"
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
int createTempFile(int folder_fd, std::string* temp_name)
{
    std::random_device random;

    for (int i = 0; i < kMaxTempNameAttempts; ++i)
    {
        std::string name = tempName(random);
        int fd = openat(folder_fd, name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd != -1)
        {
            *temp_name = std::move(name);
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
int createUnnamedFile(int folder_fd)
{
    return openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

bool isUnnamedFileRefused(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// "/proc/self/fd/N": the name in /proc of our own descriptor |fd|.
std::string procPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Gives the unnamed file behind |fd| the name |name| in the folder |folder_fd|; fails where the
// name exists.
bool linkUnnamedFile(int fd, int folder_fd, const std::string& name)
{
    if (linkat(fd, "", folder_fd, name.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    // Without the right to link by descriptor (only a privileged process has it), by its name
    // in /proc, which names our own descriptors.
    if (errno != ENOENT && errno != EPERM)
        return false;
    return linkat(AT_FDCWD, procPath(fd).c_str(), folder_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Links the unnamed file behind |fd| under a fresh temporary name in the folder |folder_fd|.
bool linkUnderTempName(int fd, int folder_fd, std::string* temp_name)
{
    std::random_device random;
    for (int i = 0; i < kMaxTempNameAttempts; ++i)
    {
        std::string name = tempName(random);
        if (linkUnnamedFile(fd, folder_fd, name))
        {
            *temp_name = std::move(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool renameNoReplace(int folder_fd, const std::string& from, const std::string& to)
{
    if (renameat2(folder_fd, from.c_str(), folder_fd, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;

    if (errno != EINVAL && errno != ENOSYS)
        return false;

    // A file system without RENAME_NOREPLACE: a link refuses an existing name as well.
    if (linkat(folder_fd, from.c_str(), folder_fd, to.c_str(), 0) != 0)
        return false;
    unlinkat(folder_fd, from.c_str(), 0);
    return true;
}

// Copies the extended attributes of the file at |replaced| (a name in /proc) to |fd|.
void keepExtendedAttributesOf(const std::string& replaced, int fd)
{
    const ssize_t list_size = listxattr(replaced.c_str(), nullptr, 0);
    if (list_size <= 0)
        return;

    std::vector<char> names(static_cast<size_t>(list_size));
    const ssize_t got = listxattr(replaced.c_str(), names.data(), names.size());
    if (got <= 0)
        return;

    for (size_t at = 0; at < static_cast<size_t>(got);)
    {
        const char* name = names.data() + at;
        at += strlen(name) + 1;

        const ssize_t value_size = getxattr(replaced.c_str(), name, nullptr, 0);
        if (value_size < 0)
            continue;
        std::vector<char> value(static_cast<size_t>(value_size));
        const ssize_t read_size = getxattr(replaced.c_str(), name, value.data(), value.size());
        if (read_size < 0)
            continue;
        if (fsetxattr(fd, name, value.data(), static_cast<size_t>(read_size), 0) != 0)
            LOG(INFO) << "Extended attribute " << name << " not kept: " << strerror(errno);
    }
}

// The file |name| in the folder |folder_fd| that is replaced keeps its owner, group, mode and
// extended attributes, as far as this process may set them; what it may not set is left as a new
// file gets it.
void keepAttributesOf(int folder_fd, const std::string& name, int fd)
{
    // A descriptor that only names the file (it opens nothing, so a file we may not read is seen
    // too); its name in /proc reaches the attributes of that very file.
    const base::ScopedFd replaced(
        openat(folder_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!replaced.isValid() || fstat(replaced.get(), &st) != 0 || !S_ISREG(st.st_mode))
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

    keepExtendedAttributesOf(procPath(replaced.get()), fd);
}

} // namespace

FileDepacketizer::FileDepacketizer(base::ScopedFd folder_fd,
                                   const std::string& file_name,
                                   const std::string& temp_name,
                                   int fd,
                                   bool overwrite)
    : folder_fd_(std::move(folder_fd)),
      file_name_(file_name),
      temp_name_(temp_name),
      fd_(fd),
      overwrite_(overwrite)
{
    // Nothing
}

FileDepacketizer::~FileDepacketizer()
{
    if (fd_ != -1)
        close(fd_);

    if (!committed_ && !temp_name_.empty())
        unlinkat(folder_fd_.get(), temp_name_.c_str(), 0);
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
    const std::string file_name = file_path.filename().native();

    // The folder as it is now: every later step works in this one, whatever is renamed or
    // linked in its place meanwhile.
    base::ScopedFd folder_fd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd.isValid())
        return nullptr;

    mode_t keep_mode = 0;
    struct stat st;
    if (fstatat(folder_fd.get(), file_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    {
        if (S_ISDIR(st.st_mode))
            return nullptr;

        if (S_ISREG(st.st_mode))
        {
            // A file that may not be written (read-only, or not ours) is not replaced either.
            int fd = openat(folder_fd.get(), file_name.c_str(),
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
    std::string temp_name;
    int fd = createUnnamedFile(folder_fd.get());
    if (fd == -1)
    {
        if (!isUnnamedFileRefused(errno))
            return nullptr;
        fd = createTempFile(folder_fd.get(), &temp_name);
        if (fd == -1)
            return nullptr;
    }

    if (keep_mode)
        fchmod(fd, keep_mode);

    return std::unique_ptr<FileDepacketizer>(
        new FileDepacketizer(std::move(folder_fd), file_name, temp_name, fd, overwrite));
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
    {
        // Started now, without waiting: the flush at the end would otherwise write the whole file
        // while the sender waits for the last reply.
        const uint64_t written = file_size_ - left_size_;
        if (written - write_back_start_ >= kWriteBackSize)
        {
            sync_file_range(fd_, static_cast<off_t>(write_back_start_),
                            static_cast<off_t>(written - write_back_start_),
                            SYNC_FILE_RANGE_WRITE);
            write_back_start_ = written;

            if (written - flush_start_ >= kFlushSize)
            {
                if (!flusher_)
                    flusher_ = std::make_unique<FileFlusher>(fd_);
                if (flusher_->flush())
                    flush_start_ = written;
            }
        }
        return true;
    }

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
        keepAttributesOf(folder_fd_.get(), file_name_, fd);

    // The data reaches the disk before the name does: a crash must not leave the old name on an
    // empty or partial file. A background flush that failed fails the file as well.
    const bool flushed = fdatasync(fd) == 0;
    const bool flushed_before = !flusher_ || flusher_->finish();
    flusher_.reset();
    if (!flushed || !flushed_before)
    {
        // finish() has logged a background flush's error.
        if (!flushed)
            PLOG(WARNING) << "Unable to write file";
        close(fd);
        return false;
    }

    bool named = true;
    if (temp_name_.empty())
    {
        // The unnamed file: linking refuses an existing name by itself; a file to be replaced
        // gets a temporary name first and is renamed over it in one step.
        if (overwrite_)
        {
            named = linkUnderTempName(fd, folder_fd_.get(), &temp_name_);
        }
        else
        {
            named = linkUnnamedFile(fd, folder_fd_.get(), file_name_);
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
            unlinkat(folder_fd_.get(), file_name_.c_str(), 0);
            committed_ = false;
        }
        return false;
    }

    if (!committed_)
    {
        const bool renamed = overwrite_
            ? renameat(folder_fd_.get(), temp_name_.c_str(), folder_fd_.get(),
                       file_name_.c_str()) == 0
            : renameNoReplace(folder_fd_.get(), temp_name_, file_name_);
        if (!renamed)
        {
            PLOG(WARNING) << "Unable to write file";
            return false;
        }
        committed_ = true;
    }

    // The new name itself lasts once the folder is on disk as well.
    const int folder_fd =
        openat(folder_fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd != -1)
    {
        fsync(folder_fd);
        close(folder_fd);
    }
    return true;
}

} // namespace common
