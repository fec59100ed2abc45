#include "base/files/read_symbolic_link.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace base {

namespace {

// Far beyond PATH_MAX; the kernel never returns more for /proc links.
constexpr size_t kMaxLinkSize = 64 * 1024;

} // namespace

bool readSymbolicLink(const std::filesystem::path& link, std::filesystem::path* target,
                      int* error_code)
{
    std::string buffer;
    for (size_t size = 256; size <= kMaxLinkSize; size *= 2)
    {
        buffer.resize(size);
        ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (length < 0)
        {
            *error_code = errno;
            return false;
        }

        // readlink cuts silently: a result that fills the buffer may be cut, so try a larger one.
        if (static_cast<size_t>(length) < buffer.size())
        {
            buffer.resize(static_cast<size_t>(length));
            *target = std::filesystem::path(std::move(buffer));
            return true;
        }
    }

    *error_code = ENAMETOOLONG;
    return false;
}

} // namespace base
