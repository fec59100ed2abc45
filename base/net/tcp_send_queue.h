#ifndef BASE_NET_TCP_SEND_QUEUE_H
#define BASE_NET_TCP_SEND_QUEUE_H

#include <cstddef>
#include <cstdint>

namespace base {

// Bytes of |socket|'s connection that the peer has acknowledged so far; 0 when the system does
// not tell. Unlike the bytes written to the socket, these stop growing while the peer reads
// nothing and its receive buffer is full.
uint64_t tcpBytesAcknowledged(int socket);

// Bytes written to |socket| that the peer has not acknowledged yet (sent or not); 0 when the
// system does not tell.
size_t tcpUnacknowledgedBytes(int socket);

// The receive window the peer advertised last, in bytes: the room its end had for more, which
// shrinks by what it holds unread. 0 when the system does not tell.
uint32_t tcpPeerWindow(int socket);

} // namespace base

#endif // BASE_NET_TCP_SEND_QUEUE_H
