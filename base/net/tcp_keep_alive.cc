#include "base/net/tcp_keep_alive.h"

#include "base/logging.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace base {

bool setTcpKeepAlive(int socket, bool enable, std::chrono::milliseconds time,
                     std::chrono::milliseconds interval)
{
    // Probes before the connection counts as dead.
    static constexpr int kProbeCount = 10;
    const int on = enable ? 1 : 0;
    // The kernel counts in whole seconds; never round a non-zero time down to zero.
    const int idle = static_cast<int>(
        std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::seconds>(time).count()));
    const int step = static_cast<int>(
        std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::seconds>(interval).count()));

    if (setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0 ||
        (enable && setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) != 0) ||
        (enable && setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &step, sizeof(step)) != 0) ||
        (enable && setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &kProbeCount, sizeof(kProbeCount)) != 0))
    {
        PLOG(WARNING) << "WSAIoctl failed";
        return false;
    }

    return true;
}

} // namespace base
