#ifndef BASE_DESKTOP_X11_STALLED_X_LISTENER_TEST_UTIL_H
#define BASE_DESKTOP_X11_STALLED_X_LISTENER_TEST_UTIL_H

#include "base/files/scoped_fd.h"

#include <memory>
#include <string>
#include <vector>

namespace base::test {

// A listener where X clients look for a display's server (a socket file, or an abstract name:
// |address| beginning with a zero byte) that never accepts, its backlog filled: a connect there
// waits for as long as it lives. Closing it lets such a connect go (it is refused) and removes its
// socket file.
class StalledXListener
{
public:
    // Null when the address is taken or the backlog could not be filled.
    static std::unique_ptr<StalledXListener> start(const std::string& address);

    ~StalledXListener();

    void close();

private:
    StalledXListener() = default;

    std::string file_;
    base::ScopedFd listener_;
    std::vector<base::ScopedFd> waiting_;
};

} // namespace base::test

#endif // BASE_DESKTOP_X11_STALLED_X_LISTENER_TEST_UTIL_H
