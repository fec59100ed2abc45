#ifndef BASE_NET_NETWORK_SERVER_H
#define BASE_NET_NETWORK_SERVER_H

#include "base/memory/local_memory.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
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
        // Whether connections from |address| (as NetworkChannel::peerAddress() gives it) go
        // ahead of all others. Asked at every accept: it must be cheap.
        virtual bool hasPriority(std::u16string_view /* address */) { return false; }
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

    // Seam for tests of what lies behind the server: every connection reaches the delegate.
    void setAcceptLimitForTesting(bool enable);
    // Seam for tests of a full table of addresses: it holds |count| instead of
    // kMaxTrackedAddresses.
    void setMaxTrackedAddressesForTesting(size_t count);

    // Pause after the n-th accept failure in a row (1-based): 100 ms doubling up to 1 s.
    static std::chrono::milliseconds acceptRetryDelay(int failures);

    // The connections waiting in the kernel's accept queue of the IPv4 socket of this network
    // namespace that listens on |port|, from any process; -1 when none listens there.
    static int64_t acceptQueueDepth(uint16_t port);

    // The kernel's accept queue is taken in whole each time it has any, doing no more per
    // connection than the bookkeeping of its address, so that no connection waits behind
    // thousands there; connections are handed over later, kHandOverBatch in a task, those of
    // addresses with priority (Delegate::hasPriority) ahead of all others. What waits for that
    // is the bare accepted socket: kMaxReadySockets of addresses without priority, beyond which
    // a connection waits as if over its rate, below; those of an address with priority are
    // bounded by its rate.
    // One address may open kAcceptBurst connections at once and kAcceptsPerSecond from then on.
    // A connection beyond that waits, as the bare accepted socket, in a queue of its address
    // (kMaxHeldPerAddress, kMaxHeldSockets in all but for addresses with priority) and is handed
    // over as the rate allows; what finds the queue full is closed right at accept, before any
    // work or log line of its own, and only counted. Addresses are told apart as long as
    // kMaxTrackedAddresses suffice: a full table forgets the address used longest ago once its
    // budget is whole but for one connection, and while even that one's is not, new addresses
    // share the budget and the queue of one address.
    static constexpr int kAcceptBurst = 16;
    static constexpr int kAcceptsPerSecond = 4;
    static constexpr size_t kMaxHeldPerAddress = 16;
    static constexpr size_t kMaxHeldSockets = 256;
    static constexpr size_t kMaxTrackedAddresses = 16384;
    static constexpr size_t kMaxReadySockets = 1024;
    static constexpr size_t kHandOverBatch = 64;
    // How often at most a line tells how many connections were closed at accept.
    static constexpr std::chrono::seconds kRefusalLogInterval{ 10 };

private:
    class Impl;
    local_shared_ptr<Impl> impl_;
};

} // namespace base

#endif // BASE_NET_NETWORK_SERVER_H
