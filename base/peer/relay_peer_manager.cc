/*
 * Turns connection offers into relayed channels: an accepted offer gets a peer of its own, and the
 * peer's report, success or failure, ends in a sweep that takes finished peers out of the list.
 */
#include "base/peer/relay_peer_manager.h"

#include "base/logging.h"
#include "base/net/network_channel.h"
#include "base/task_runner.h"

#include <algorithm>

namespace base {

RelayPeerManager::RelayPeerManager(std::shared_ptr<TaskRunner> task_runner, Delegate* delegate)
    : task_runner_(std::move(task_runner)),
      delegate_(delegate)
{
    LOG(INFO) << "Ctor";
    DCHECK(task_runner_);
}

RelayPeerManager::~RelayPeerManager()
{
    LOG(INFO) << "Dtor";
    delegate_ = nullptr;
    pending_.clear();
    task_runner_.reset();
}

void RelayPeerManager::addConnectionOffer(const proto::ConnectionOffer& offer)
{
    // Finished peers hold no place, so the count can be lower than the list's size. With 16
    // unfinished peers the next offer is dropped, and the delegate hears nothing of it.
    const size_t in_flight = static_cast<size_t>(std::count_if(pending_.begin(), pending_.end(),
        [](const std::unique_ptr<RelayPeer>& peer) { return !peer->isFinished(); }));
    if (in_flight >= kMaxInFlight)
    {
        LOG(WARNING) << "Connection offer dropped: " << in_flight << " relay connections in flight";
        return;
    }

    pending_.emplace_back(std::make_unique<RelayPeer>());
    pending_.back()->start(offer, this, timeout_);
}

void RelayPeerManager::onRelayConnectionReady(std::unique_ptr<NetworkChannel> channel)
{
    if (delegate_)
        delegate_->onNewPeerConnected(std::move(channel));
    else
        LOG(WARNING) << "Invalid delegate";

    cleanup();
}

void RelayPeerManager::onRelayConnectionError()
{
    cleanup();
}

void RelayPeerManager::cleanup()
{
    // The peer that called us is still on the stack: it goes in a later task.
    auto it = pending_.begin();
    while (it != pending_.end())
    {
        if ((*it)->isFinished())
        {
            // The move leaves a null pointer in the slot; erase() removes it and returns the next
            // element, so this branch must not advance the iterator itself.
            task_runner_->deleteSoon(std::move(*it));
            it = pending_.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

} // namespace base
