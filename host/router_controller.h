#ifndef HOST_ROUTER_CONTROLLER_H
#define HOST_ROUTER_CONTROLLER_H

#include "base/memory/byte_array.h"
#include "base/net/network_channel.h"
#include "base/peer/host_id.h"
#include "base/peer/relay_peer_manager.h"
#include "base/waitable_timer.h"
#include "proto/ui_internal.pb.h"

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace base {
class ClientAuthenticator;
class TaskRunner;
} // namespace base

namespace host {

// Keeps the host's connection to the router: authenticates anonymously with the router's public
// key, obtains a host ID per user session, releases them, and turns the router's connection
// offers into relayed client channels. Reconnects by itself for as long as it exists. Lives on
// the service thread.
class RouterController final
    : public base::NetworkChannel::Listener,
      public base::RelayPeerManager::Delegate
{
public:
    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        virtual void onRouterStateChanged(const proto::internal::RouterState& router_state) = 0;
        virtual void onHostIdAssigned(const std::string& session_name, base::HostId host_id) = 0;
        virtual void onClientConnected(std::unique_ptr<base::NetworkChannel> channel) = 0;
    };

    // Where the router's host keys are kept, one per session name. The host-key file of the
    // service implements it; the router controller needs only these two calls.
    class KeyStorage
    {
    public:
        virtual ~KeyStorage() = default;

        // Empty when there is none.
        virtual base::ByteArray key(std::string_view session_name) const = 0;
        virtual void setKey(std::string_view session_name, const base::ByteArray& key) = 0;
    };

    struct RouterInfo
    {
        std::u16string address;
        uint16_t port = 0;
        base::ByteArray public_key;
    };

    static constexpr std::chrono::seconds kReconnectDelay{ 20 };
    static constexpr std::chrono::seconds kMaxReconnectDelay{ 300 };
    // A router that keeps answering NO_HOST_FOUND for one request gets no more new-ID requests
    // than this.
    static constexpr int kMaxNewIdRetries = 3;

    // |key_storage| must outlive the controller.
    RouterController(std::shared_ptr<base::TaskRunner> task_runner, KeyStorage* key_storage);
    ~RouterController() final;

    RouterController(const RouterController&) = delete;
    RouterController& operator=(const RouterController&) = delete;

    // |delegate| must outlive the controller.
    void start(const RouterInfo& router_info, Delegate* delegate);

    void hostIdRequest(const std::string& session_name);
    void resetHostId(base::HostId host_id);

    // The first reconnect delay; it doubles with every failed attempt in a row, up to
    // kMaxReconnectDelay (or the base delay, if larger), and drops back once the router accepts us.
    void setReconnectDelay(std::chrono::milliseconds delay) { base_delay_ = next_delay_ = delay; }
    std::chrono::milliseconds nextReconnectDelay() const { return next_delay_; }

    static const char* stateToString(proto::internal::RouterState::State state);

private:
    // base::NetworkChannel::Listener implementation.
    void onConnected() final;
    void onDisconnected(base::NetworkChannel::ErrorCode error_code) final;
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onMessageWritten(size_t pending) final;

    // base::RelayPeerManager::Delegate implementation.
    void onNewPeerConnected(std::unique_ptr<base::NetworkChannel> channel) final;

    void connectToRouter();
    void delayedConnectToRouter();
    void routerStateChanged(proto::internal::RouterState::State state);
    void sendNewIdRequest();
    void clearPending();

    struct PendingRequest
    {
        std::string session_name;
        int new_id_retries = 0;
    };

    Delegate* delegate_ = nullptr;
    std::shared_ptr<base::TaskRunner> task_runner_;
    KeyStorage* key_storage_;
    std::unique_ptr<base::NetworkChannel> channel_;
    std::unique_ptr<base::ClientAuthenticator> authenticator_;
    std::unique_ptr<base::RelayPeerManager> relay_peer_manager_;
    base::WaitableTimer reconnect_timer_;
    RouterInfo router_info_;
    std::deque<PendingRequest> pending_requests_;
    std::chrono::milliseconds base_delay_ = kReconnectDelay;
    std::chrono::milliseconds next_delay_ = kReconnectDelay;
};

} // namespace host

#endif // HOST_ROUTER_CONTROLLER_H
