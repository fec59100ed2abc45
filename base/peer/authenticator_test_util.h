#ifndef BASE_PEER_AUTHENTICATOR_TEST_UTIL_H
#define BASE_PEER_AUTHENTICATOR_TEST_UTIL_H

#include "base/memory/byte_array.h"

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

// A TCP forwarder on 127.0.0.1 between one client and a server port that records the bytes of
// both directions, so tests can look at the handshake as it crosses the wire.
class FrameTap
{
public:
    explicit FrameTap(uint16_t target_port);
    ~FrameTap();

    uint16_t port() const { return port_; }

    // User frames (size prefix removed) seen so far in one direction.
    std::vector<ByteArray> clientFrames();
    std::vector<ByteArray> serverFrames();

    // Every byte seen in one direction.
    ByteArray clientBytes();
    ByteArray serverBytes();

    static std::vector<ByteArray> splitFrames(const ByteArray& stream);

private:
    void run();

    uint16_t target_port_;
    uint16_t port_ = 0;
    int listen_fd_ = -1;
    int stop_fd_[2] = { -1, -1 };
    std::mutex lock_;
    ByteArray from_client_;
    ByteArray from_server_;
    std::thread thread_;
};

} // namespace base

#endif // BASE_PEER_AUTHENTICATOR_TEST_UTIL_H
