/*
 * Binds a stream socket at a Unix address, listens without accepting, and fills the backlog with
 * non-blocking connections of its own, so that a later blocking connect has to wait. The returned
 * object owns all these sockets until close(), which the destructor repeats harmlessly.
 */
#include "base/desktop/x11/stalled_x_listener_test_util.h"

#include "base/desktop/x11/x_listener_address_test_util.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

namespace base::test {

StalledXListener::~StalledXListener()
{
    close();
}

// static
std::unique_ptr<StalledXListener> StalledXListener::start(const std::string& address)
{
    sockaddr_un socket_address;
    const socklen_t length = unixSocketAddress(address, &socket_address);
    if (!length)
        return nullptr;
    const sockaddr* generic_address = reinterpret_cast<const sockaddr*>(&socket_address);

    std::unique_ptr<StalledXListener> stalled(new StalledXListener());
    stalled->listener_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!stalled->listener_.isValid() ||
        bind(stalled->listener_.get(), generic_address, length) != 0)
    {
        return nullptr;
    }
    // Noted only once bind() has made the file, so a start that fails on a taken address does not
    // unlink the other listener's socket file.
    if (address[0] != '\0')
        stalled->file_ = address;
    if (listen(stalled->listener_.get(), 0) != 0)
        return nullptr;

    // Connections nobody takes, until one more would have to wait. The limit only guards
    // against a kernel that never says so.
    for (int i = 0; i < 1024; ++i)
    {
        base::ScopedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.isValid())
            return nullptr;
        // On a Unix socket a non-blocking connect reports a full backlog as EAGAIN, the state
        // wanted here; another error means failure.
        if (connect(fd.get(), generic_address, length) != 0)
            return errno == EAGAIN ? std::move(stalled) : nullptr;
        stalled->waiting_.push_back(std::move(fd));
    }
    return nullptr;
}

void StalledXListener::close()
{
    listener_.reset();
    waiting_.clear();
    if (!file_.empty())
        unlink(file_.c_str());
    file_.clear();
}

} // namespace base::test
