#ifndef BASE_PEER_RELAY_PEER_MANAGER_H
#define BASE_PEER_RELAY_PEER_MANAGER_H

#include "base/peer/relay_peer.h"

#include <memory>
#include <vector>

namespace base {

class TaskRunner;

// The host's relay peers, one per connection offer. Every relayed channel goes to the delegate;
// finished peers are destroyed in a later task, after the completion that finished them. The
// router chooses the addresses, so only kMaxInFlight peers connect at once; more offers are
// dropped with a log line.
class RelayPeerManager final : public RelayPeer::Delegate
{
public:
    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        virtual void onNewPeerConnected(std::unique_ptr<NetworkChannel> channel) = 0;
    };

    static constexpr size_t kMaxInFlight = 16;

    RelayPeerManager(std::shared_ptr<TaskRunner> task_runner, Delegate* delegate);
    ~RelayPeerManager() final;

    RelayPeerManager(const RelayPeerManager&) = delete;
    RelayPeerManager& operator=(const RelayPeerManager&) = delete;

    void addConnectionOffer(const proto::ConnectionOffer& offer);

    // Seam for tests: the time limit of every peer started afterwards.
    void setConnectTimeoutForTesting(std::chrono::milliseconds timeout) { timeout_ = timeout; }

protected:
    // RelayPeer::Delegate
    void onRelayConnectionReady(std::unique_ptr<NetworkChannel> channel) final;
    void onRelayConnectionError() final;

private:
    void cleanup();

    std::shared_ptr<TaskRunner> task_runner_;
    Delegate* delegate_;
    std::vector<std::unique_ptr<RelayPeer>> pending_;
    std::chrono::milliseconds timeout_ = RelayPeer::kConnectTimeout;
};

} // namespace base

#endif // BASE_PEER_RELAY_PEER_MANAGER_H
