#include "common/file_enumerator.h"

#include "base/logging.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

namespace common {

namespace {

bool isDotOrDotDot(std::string_view name)
{
    return name == "." || name == "..";
}

// A readdir name is a single name by the kernel's word; checked anyway because the worker puts it
// into replies that peers use to build paths.
bool isSingleName(std::string_view name)
{
    return !name.empty() && name.find('/') == std::string_view::npos && !isDotOrDotDot(name);
}

} // namespace

FileEnumerator::FileEnumerator(const std::filesystem::path& root_path)
{
    dir_ = opendir(root_path.c_str());
    if (!dir_)
    {
        int error_code = errno;
        switch (error_code)
        {
            case EACCES:
            case EPERM:
                status_ = proto::FILE_ERROR_ACCESS_DENIED;
                break;

            case ENOMEDIUM:
                status_ = proto::FILE_ERROR_DISK_NOT_READY;
                break;

            case ENOENT:
                // Gone since the worker looked: nothing there.
                break;

            default:
                PLOG_CODE(WARNING, error_code) << "Unhandled error code";
                status_ = proto::FILE_ERROR_UNKNOWN;
                break;
        }
        return;
    }

    readNext();
}

FileEnumerator::~FileEnumerator()
{
    close();
}

void FileEnumerator::advance()
{
    if (!dir_)
        return;
    readNext();
}

void FileEnumerator::readNext()
{
    for (;;)
    {
        errno = 0;
        dirent* entry = readdir(dir_);
        if (!entry)
        {
            if (errno != 0)
            {
                PLOG(WARNING) << "Unable to read directory";
                status_ = proto::FILE_ERROR_UNKNOWN;
            }
            close();
            return;
        }

        std::string_view name(entry->d_name);
        if (!isSingleName(name))
            continue;

        find_data_ = FindData();
        find_data_.name = name;

        struct stat st;
        int dir_fd = dirfd(dir_);
        if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        {
            // A link is never described as a folder: whoever walks a tree by listings (a
            // remove, a copy) would go through it into the target, or round a loop. A link to
            // anything else is described by its target, whose content a copy takes.
            struct stat target;
            if (S_ISLNK(st.st_mode) && fstatat(dir_fd, entry->d_name, &target, 0) == 0 &&
                !S_ISDIR(target.st_mode))
            {
                st = target;
            }

            find_data_.is_directory = S_ISDIR(st.st_mode);
            find_data_.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
            find_data_.last_write_time = st.st_mtim.tv_sec;
        }
        else if (errno == ENOENT)
        {
            // Removed between readdir and stat.
            continue;
        }
        else
        {
            // Without search permission on the folder the names are all there is.
            find_data_.is_directory = entry->d_type == DT_DIR;
        }
        return;
    }
}

void FileEnumerator::close()
{
    if (dir_)
    {
        closedir(dir_);
        dir_ = nullptr;
    }
}

} // namespace common
