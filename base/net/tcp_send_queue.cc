#include "base/net/tcp_send_queue.h"

// The system's own header: the C library's struct tcp_info ends before the bytes acknowledged.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace base {

uint64_t tcpBytesAcknowledged(int socket)
{
    tcp_info info = {};
    socklen_t length = sizeof(info);
    if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked))
    {
        return 0;
    }
    return info.tcpi_bytes_acked;
}

uint32_t tcpPeerWindow(int socket)
{
    tcp_info info = {};
    socklen_t length = sizeof(info);
    if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_snd_wnd) + sizeof(info.tcpi_snd_wnd))
    {
        return 0;
    }
    return info.tcpi_snd_wnd;
}

size_t tcpUnacknowledgedBytes(int socket)
{
    int bytes = 0;
    if (ioctl(socket, SIOCOUTQ, &bytes) != 0 || bytes < 0)
        return 0;
    return static_cast<size_t>(bytes);
}

} // namespace base
