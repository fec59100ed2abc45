/*
 * Moves, closes and duplicates an owned descriptor, with -1 standing for none.
 */
#include "base/files/scoped_fd.h"

#include <fcntl.h>
#include <unistd.h>

namespace base {

ScopedFd& ScopedFd::operator=(ScopedFd&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

void ScopedFd::reset(int fd)
{
    // Resetting to the descriptor already held must not close it, or fd_ would name a closed one.
    if (fd_ >= 0 && fd_ != fd)
        close(fd_);
    fd_ = fd;
}

int ScopedFd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

ScopedFd ScopedFd::duplicate() const
{
    if (fd_ < 0)
        return ScopedFd();
    return ScopedFd(fcntl(fd_, F_DUPFD_CLOEXEC, 0));
}

} // namespace base
