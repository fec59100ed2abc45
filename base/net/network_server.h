#ifndef BASE_NET_NETWORK_SERVER_H
#define BASE_NET_NETWORK_SERVER_H

#include "base/memory/local_memory.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

namespace base {

class NetworkChannel;

// Listens on a TCP port and hands every accepted connection, as a paused channel without
// listener, to its delegate. Lives on one thread whose loop is of the ASIO type.
class NetworkServer
{
public:
    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        virtual void onNewConnection(std::unique_ptr<NetworkChannel> channel) = 0;
    };

    NetworkServer();
    ~NetworkServer();

    NetworkServer(const NetworkServer&) = delete;
    NetworkServer& operator=(const NetworkServer&) = delete;

    // |listen_interface| is IPv4 text ("0.0.0.0" for all interfaces). False, with the failed step
    // ("open", "set_option", "bind", "listen") and the system's reason logged as an error, when
    // nothing listens: an invalid address, or a port that another program holds.
    bool start(std::u16string_view listen_interface, uint16_t port, Delegate* delegate);

    // The bound port (useful after start with port 0); 0 when not listening.
    uint16_t port() const;

    // Pause after the n-th accept failure in a row (1-based): 100 ms doubling up to 1 s.
    static std::chrono::milliseconds acceptRetryDelay(int failures);

private:
    class Impl;
    local_shared_ptr<Impl> impl_;
};

} // namespace base

#endif // BASE_NET_NETWORK_SERVER_H
