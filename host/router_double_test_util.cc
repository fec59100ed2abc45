/*
 * Plays the router for host tests: a loopback server authenticates an incoming channel, keeps the
 * newest successful one as the host and answers its ID requests. A connection moves from
 * onNewConnection() through the authenticator into host_, whose messages then arrive in
 * onMessageReceived(). connectClient() makes both offers of a relay pairing and needs that host in
 * place first.
 */
#include "host/router_double_test_util.h"

#include "base/crypto/key_pair.h"
#include "base/crypto/random.h"
#include "base/peer/relay_double_test_util.h"
#include "base/peer/server_authenticator.h"
#include "base/task_runner.h"
#include "proto/serialization.h"

#include <string>

namespace host::test {

RouterDouble::RouterDouble(std::shared_ptr<base::TaskRunner> task_runner, base::HostId host_id,
                           base::RelayDouble* relay)
    : task_runner_(std::move(task_runner)),
      host_id_(host_id),
      relay_(relay),
      private_key_(base::generateBuffer(32))
{
    // Port 0 lets the system pick a free port, which port() then reports.
    server_.start(u"127.0.0.1", 0, this);
}

RouterDouble::~RouterDouble()
{
    if (host_)
        host_->setListener(nullptr);
}

base::ByteArray RouterDouble::publicKey() const
{
    return base::KeyPair::fromPrivateKey(private_key_).publicKey();
}

proto::ConnectionOffer RouterDouble::connectClient()
{
    // One secret goes into both offers and ties the two halves together. Both relay_ and host_
    // must be set here.
    const std::string secret = base::toStdString(base::generateBuffer(32));
    proto::RouterToPeer message;
    *message.mutable_connection_offer() = relay_->offer(secret, host_id_);
    message.mutable_connection_offer()->set_peer_role(proto::ConnectionOffer::HOST);
    host_->send(base::serialize(message));

    proto::ConnectionOffer offer = relay_->offer(secret);
    offer.set_peer_role(proto::ConnectionOffer::CLIENT);
    return offer;
}

void RouterDouble::onNewConnection(std::unique_ptr<base::NetworkChannel> channel)
{
    authenticator_ = std::make_unique<base::ServerAuthenticator>(task_runner_);
    authenticator_->setPrivateKey(private_key_);
    authenticator_->setAnonymousAccess(base::ServerAuthenticator::AnonymousAccess::ENABLE,
                                       proto::ROUTER_SESSION_HOST);
    authenticator_->start(std::move(channel), [this](base::Authenticator::ErrorCode error_code)
    {
        if (error_code == base::Authenticator::ErrorCode::SUCCESS)
        {
            // A later host replaces the earlier one. The old channel loses its listener before it
            // is destroyed, so it cannot report a disconnect that would clear the new host_.
            if (host_)
                host_->setListener(nullptr);
            host_ = authenticator_->takeChannel();
            host_->setListener(this);
            host_->resume();
            ++sessions;
        }
        // This runs inside the authenticator's own callback, so its deletion waits for a later
        // task.
        task_runner_->deleteSoon(std::move(authenticator_));
    });
}

void RouterDouble::onDisconnected(base::NetworkChannel::ErrorCode /* error_code */)
{
    // Inside the channel's own callback: it goes in a later task.
    host_->setListener(nullptr);
    task_runner_->deleteSoon(std::move(host_));
}

void RouterDouble::onMessageReceived(const base::ByteArray& buffer)
{
    proto::PeerToRouter message;
    if (!base::parse(buffer, &message) || !message.has_host_id_request())
        return;

    ++id_requests;
    proto::RouterToPeer answer;
    answer.mutable_host_id_response()->set_host_id(host_id_);
    // The key is derived from the ID: host ID 7 gets "key 7".
    answer.mutable_host_id_response()->set_key("key " + std::to_string(host_id_));
    answer.mutable_host_id_response()->set_error_code(proto::HostIdResponse::SUCCESS);
    host_->send(base::serialize(answer));
}

} // namespace host::test
