#ifndef BASE_NET_TCP_KEEP_ALIVE_H
#define BASE_NET_TCP_KEEP_ALIVE_H

#include <chrono>

namespace base {

// Switches the system's TCP keep-alive probes of |socket| on or off: the first probe after |time|
// of silence, then one every |interval|.
bool setTcpKeepAlive(int socket, bool enable, std::chrono::milliseconds time,
                     std::chrono::milliseconds interval);

} // namespace base

#endif // BASE_NET_TCP_KEEP_ALIVE_H
