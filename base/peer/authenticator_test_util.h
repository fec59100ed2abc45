#ifndef BASE_PEER_AUTHENTICATOR_TEST_UTIL_H
#define BASE_PEER_AUTHENTICATOR_TEST_UTIL_H

#include "base/memory/byte_array.h"
#include "proto/handshake.pb.h"

#include <cstdint>
#include <mutex>
#include <string>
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

// The hello of a client that asks for SRP with ChaCha20-Poly1305.
proto::ClientHello srpClientHello();

// One frame of the handshake's wire form: the size in 7-bit groups, then the message.
ByteArray frameOf(const google::protobuf::MessageLite& message);
// The same on a blocking socket.
bool writeFrame(int fd, const google::protobuf::MessageLite& message);
bool readFrame(int fd, ByteArray* body);

// A login spoken by hand on a blocking socket from |source|, run on a thread of its own while
// the server's loop runs: it sends its name and, with |prove|, a proof (any valid A), and
// returns once the server has answered the last of them (or, without |await_proof|, once the
// proof is sent), with the connection still open (-1 on failure).
int rawLogin(const char* source, uint16_t port, const std::string& user_name, bool prove,
             bool await_proof = true);

// Sends ClientHello on a blocking socket and reads ServerHello; the connection stays open (-1 on
// failure).
int rawHello(const char* source, uint16_t port);

} // namespace base

#endif // BASE_PEER_AUTHENTICATOR_TEST_UTIL_H
