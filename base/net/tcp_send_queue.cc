#include "base/net/tcp_send_queue.h"

// The system's own header: the C library's struct tcp_info ends before the bytes acknowledged.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace base {

namespace {

// The connection's counters, when the system fills them at least up to |end| bytes: older kernels
// fill a shorter structure.
bool tcpInfo(int socket, size_t end, tcp_info* info)
{
    *info = {};
    socklen_t length = sizeof(*info);
    return getsockopt(socket, IPPROTO_TCP, TCP_INFO, info, &length) == 0 && length >= end;
}

} // namespace

uint64_t tcpBytesAcknowledged(int socket)
{
    tcp_info info;
    constexpr size_t kEnd = offsetof(tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked);
    return tcpInfo(socket, kEnd, &info) ? info.tcpi_bytes_acked : 0;
}

uint32_t tcpPeerWindow(int socket)
{
    tcp_info info;
    constexpr size_t kEnd = offsetof(tcp_info, tcpi_snd_wnd) + sizeof(info.tcpi_snd_wnd);
    return tcpInfo(socket, kEnd, &info) ? info.tcpi_snd_wnd : 0;
}

size_t tcpUnacknowledgedBytes(int socket)
{
    int bytes = 0;
    if (ioctl(socket, SIOCOUTQ, &bytes) != 0 || bytes < 0)
        return 0;
    return static_cast<size_t>(bytes);
}

} // namespace base
