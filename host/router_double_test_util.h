#ifndef HOST_ROUTER_DOUBLE_TEST_UTIL_H
#define HOST_ROUTER_DOUBLE_TEST_UTIL_H

#include "base/memory/byte_array.h"
#include "base/net/network_channel.h"
#include "base/net/network_server.h"
#include "base/peer/host_id.h"
#include "proto/router_peer.pb.h"

#include <memory>

namespace base {
class RelayDouble;
class ServerAuthenticator;
class TaskRunner;
} // namespace base

namespace host::test {

// A router, outside the system: takes hosts by anonymous X25519 with its own key, gives every host
// that asks the one host ID it was made with and, given a relay, pairs a client with the host.
class RouterDouble final
    : public base::NetworkServer::Delegate,
      public base::NetworkChannel::Listener
{
public:
    RouterDouble(std::shared_ptr<base::TaskRunner> task_runner, base::HostId host_id,
                 base::RelayDouble* relay = nullptr);
    ~RouterDouble() final;

    uint16_t port() const { return server_.port(); }
    base::ByteArray publicKey() const;

    // A host is registered and its connection is open.
    bool hasHost() const { return host_ != nullptr; }

    // The client's half of a pairing with the host (needs the relay); the host gets its half at
    // once.
    proto::ConnectionOffer connectClient();

    int sessions = 0;
    int id_requests = 0;

private:
    void onNewConnection(std::unique_ptr<base::NetworkChannel> channel) final;
    void onConnected() final {}
    void onDisconnected(base::NetworkChannel::ErrorCode error_code) final;
    void onMessageWritten(size_t /* pending */) final {}
    void onMessageReceived(const base::ByteArray& buffer) final;

    std::shared_ptr<base::TaskRunner> task_runner_;
    const base::HostId host_id_;
    base::RelayDouble* relay_;
    base::ByteArray private_key_;
    base::NetworkServer server_;
    std::unique_ptr<base::ServerAuthenticator> authenticator_;
    std::unique_ptr<base::NetworkChannel> host_;
};

} // namespace host::test

#endif // HOST_ROUTER_DOUBLE_TEST_UTIL_H
