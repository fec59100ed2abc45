#ifndef BASE_DESKTOP_X11_X_LISTENER_ADDRESS_TEST_UTIL_H
#define BASE_DESKTOP_X11_X_LISTENER_ADDRESS_TEST_UTIL_H

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace base::test {

// Fills |socket_address| for |address|, where X clients look for a display's server: a socket
// file, or an abstract name (beginning with a zero byte, whose length is all of |address|).
// Returns the address's length; 0 when |address| is empty or does not fit.
inline socklen_t unixSocketAddress(const std::string& address, sockaddr_un* socket_address)
{
    *socket_address = {};
    socket_address->sun_family = AF_UNIX;
    if (address.empty() || address.size() >= sizeof(socket_address->sun_path))
        return 0;
    memcpy(socket_address->sun_path, address.data(), address.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
}

} // namespace base::test

#endif // BASE_DESKTOP_X11_X_LISTENER_ADDRESS_TEST_UTIL_H
