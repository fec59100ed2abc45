#include "base/peer/server_authenticator_manager.h"

#include "base/crypto/random.h"
#include "base/crypto/sip_hash.h"
#include "base/logging.h"
#include "base/net/network_channel.h"
#include "base/peer/login_throttle.h"
#include "base/peer/user_list_base.h"
#include "base/task_runner.h"
#include "base/threading/fair_work_queue.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

namespace base {

ServerAuthenticatorManager::ServerAuthenticatorManager(
    std::shared_ptr<TaskRunner> task_runner, Delegate* delegate)
    : task_runner_(std::move(task_runner)),
      srp_queue_(std::make_shared<FairWorkQueue>(FairWorkQueue::defaultThreads(),
                                                 kMaxPendingPerAddress, kMaxPending)),
      login_throttle_(std::make_shared<LoginThrottle>()),
      delegate_(delegate)
{
    DCHECK(task_runner_);
    DCHECK(delegate_);
    const ByteArray key = generateBuffer(sizeof(hash_key_));
    std::memcpy(hash_key_, key.data(), sizeof(hash_key_));
    LOG(INFO) << "Ctor";
}

ServerAuthenticatorManager::~ServerAuthenticatorManager()
{
    LOG(INFO) << "Dtor";
    // Authenticators that go now report to nobody.
    delegate_ = nullptr;
    // Pending authenticators close their channels without calling back; answers of the SRP
    // queue still on the way find them gone.
    pending_.clear();
    srp_queue_->stop();
}

void ServerAuthenticatorManager::setUserList(local_shared_ptr<UserListBase> user_list)
{
    DCHECK(task_runner_->belongsToCurrentThread());
    user_list_ = std::move(user_list);
}

void ServerAuthenticatorManager::setPrivateKey(const ByteArray& private_key)
{
    DCHECK(task_runner_->belongsToCurrentThread());
    private_key_ = private_key;
}

void ServerAuthenticatorManager::setAnonymousAccess(
    ServerAuthenticator::AnonymousAccess anonymous_access, uint32_t session_types)
{
    DCHECK(task_runner_->belongsToCurrentThread());
    anonymous_access_ = anonymous_access;
    anonymous_session_types_ = session_types;
}

void ServerAuthenticatorManager::addNewChannel(std::unique_ptr<NetworkChannel> channel)
{
    DCHECK(task_runner_->belongsToCurrentThread());
    DCHECK(channel);

    // Only a relay peer gives a channel the host ID of its offer.
    const bool relayed = channel->hostId() != 0;
    const std::u16string address = channel->peerAddress();
    const bool known = !relayed && isKnownAddress(address);
    if (!makeRoom(address, relayed, known))
    {
        LOG(WARNING) << "Too many connections waiting for authentication (" << pending_.size()
                     << "): connection from " << address << " refused";
        return;
    }

    std::unique_ptr<ServerAuthenticator> authenticator =
        std::make_unique<ServerAuthenticator>(task_runner_);
    authenticator->setUserList(user_list_);
    authenticator->setLoginThrottle(login_throttle_);
    authenticator->setSrpQueue(srp_queue_);
    authenticator->setTimeout(timeout_);
    authenticator->setStepTimeout(step_timeout_);
    authenticator->setRelayed(relayed);
    // A login that this end kept waiting as long as a staller keeps it gave up on this end.
    authenticator->setKnown(known, stall_mark_);
    authenticator->setExposedCallback([this](const std::string& user_name)
    {
        if (delegate_)
            delegate_->onPasswordExposed(user_name);
    });

    if (!private_key_.empty())
    {
        if (!authenticator->setPrivateKey(private_key_))
        {
            LOG(ERROR) << "Failed to set private key for authenticator";
            return;
        }

        if (!authenticator->setAnonymousAccess(anonymous_access_, anonymous_session_types_))
        {
            LOG(ERROR) << "Failed to set anonymous access settings";
            return;
        }
    }

    ServerAuthenticator* started = authenticator.get();
    auto [held, added] = held_.try_emplace(address);
    if (added)
        held->second.key = keyOf(address);
    ++held->second.count;
    pending_.push_back({ std::move(authenticator), &*held });

    // The code is not needed: onComplete reads the state of every pending authenticator.
    started->start(std::move(channel), [this](Authenticator::ErrorCode /* error_code */)
    {
        onComplete();
    });
}

size_t ServerAuthenticatorManager::heldCount() const
{
    return login_throttle_->heldCount();
}

bool ServerAuthenticatorManager::isKnownAddress(std::u16string_view address) const
{
    return known_.isMarked(keyOf(address), Clock::now());
}

bool ServerAuthenticatorManager::makeRoom(const std::u16string& address, bool relayed,
                                          bool known)
{
    const auto own_it = held_.find(address);
    const size_t own = own_it == held_.end() ? 0 : own_it->second.count;

    // One of its own makes way: nobody else pays for an address that opens too many.
    if (own >= kMaxPendingPerAddress)
        return dropLongestWaiting(address);

    if (pending_.size() < kMaxPending)
        return true;

    // Many clients share the relay's address: one of them makes way, and the relay's share
    // stays as it is.
    if (relayed && own != 0)
        return dropLongestWaiting(address, true);

    const Clock::time_point now = Clock::now();
    if (known)
        return makeRoomForKnown(now);

    if (isPenalized(address))
        return false;

    // An address that made way takes only the place of another that did.
    const bool displaced =
        !relayed && displaced_.isMarked(own_it == held_.end() ? keyOf(address) : own_it->second.key,
                                        now);

    // Of the addresses that hold more places than this one, one that holds the most gives one
    // up. Of those that hold equally many, first one that has made way before, so that an
    // address none of whose logins was ever given up keeps its places; of those, first one whose
    // place waits for SRP work behind that of addresses without failed logins; then one with a
    // place past its hello that has kept this end waiting beyond what a client that answers at
    // once ever does; then one with a place still at its hello, the oldest first, so that a churn
    // of new addresses replaces only itself and not a login under way; then the one whose place
    // has waited longest. The few best are kept, in that order.
    using Rank = std::tuple<size_t, bool, bool, bool, bool, Clock::duration>;
    struct Candidate
    {
        Rank rank;
        const Place* place;
    };
    std::array<Candidate, kPassOver + 1> best;
    size_t best_count = 0;
    for (const Place& place : pending_)
    {
        const size_t count = place.held->second.count;
        const ServerAuthenticator& pending = *place.authenticator;
        // A known address's place never goes for an address that is not.
        if (count <= own || !mayGo(pending) || pending.known())
            continue;
        const bool marked = isDisplaced(place, now);
        if (displaced && !marked)
            continue;
        const bool behind = pending.waitsForSrpWorkBehind();
        const bool at_hello = !pending.pastHello();
        const Clock::duration waited = waitedForPeer(pending, now);
        const bool stalled = hasStalled(pending, now);
        const Rank rank(count, marked, behind, stalled, at_hello, waited);
        // On a tie the earlier, as the list keeps the order of arrival.
        if (best_count == best.size() && !(best.back().rank < rank))
            continue;
        size_t position = std::min(best_count, best.size() - 1);
        for (; position > 0 && best[position - 1].rank < rank; --position)
            best[position] = best[position - 1];
        best[position] = { rank, &place };
        best_count = std::min(best_count + 1, best.size());
    }
    if (best_count == 0)
        return false;

    // A place that has not stalled but waits for this end, its own answer not yet written or its
    // peer's unread, is passed over for the next of those, of an address that holds as many: on
    // a busy thread that time would count as its peer's, and the oldest at its hello would be a
    // login whose client answered at once but was not yet read. Only the few best are asked, a
    // system call each; when all of them wait for this end, the first goes still. A place that
    // waits for SRP work behind others is not passed over, and one of a marked address only for
    // another of a marked address.
    const Place* chosen = best[0].place;
    if (!std::get<2>(best[0].rank) && !std::get<3>(best[0].rank))
    {
        for (size_t i = 0; i < best_count; ++i)
        {
            if (std::get<0>(best[i].rank) != std::get<0>(best[0].rank) ||
                std::get<1>(best[i].rank) != std::get<1>(best[0].rank))
            {
                break;
            }
            if (!best[i].place->authenticator->waitsForThisEnd())
            {
                chosen = best[i].place;
                break;
            }
        }
    }
    drop(pending_.begin() + (chosen - pending_.data()));
    return true;
}

bool ServerAuthenticatorManager::makeRoomForKnown(Clock::time_point now)
{
    // Any place of an address that is not known may go, even one whose SRP work waits with
    // that of clean addresses, whose work leaves the queue uncomputed: else a flood of fresh
    // addresses that never fail would keep every place. Of them the same order as for others,
    // those that may go for anyone first.
    using Rank = std::tuple<bool, size_t, bool, bool, bool, bool, Clock::duration>;
    auto chosen = pending_.end();
    Rank chosen_rank;
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
    {
        const ServerAuthenticator& pending = *it->authenticator;
        if (pending.known() || pending.state() != Authenticator::State::PENDING)
            continue;
        const Rank rank(mayGo(pending), it->held->second.count, isDisplaced(*it, now),
                        pending.waitsForSrpWorkBehind(), hasStalled(pending, now),
                        !pending.pastHello(), waitedForPeer(pending, now));
        // On a tie the earlier, as the list keeps the order of arrival.
        if (chosen == pending_.end() || chosen_rank < rank)
        {
            chosen = it;
            chosen_rank = rank;
        }
    }
    if (chosen == pending_.end())
        return false;
    drop(chosen);
    return true;
}

// static
bool ServerAuthenticatorManager::mayGo(const ServerAuthenticator& pending)
{
    return pending.state() == Authenticator::State::PENDING &&
           (!pending.waitsForSrpWork() || pending.waitsForSrpWorkBehind());
}

bool ServerAuthenticatorManager::isDisplaced(const Place& place, Clock::time_point now) const
{
    return !place.authenticator->relayed() && displaced_.isMarked(place.held->second.key, now);
}

uint64_t ServerAuthenticatorManager::keyOf(std::u16string_view address) const
{
    return sipHash(hash_key_, std::string_view(reinterpret_cast<const char*>(address.data()),
                                               address.size() * sizeof(char16_t)));
}

bool ServerAuthenticatorManager::hasStalled(const ServerAuthenticator& pending,
                                            Clock::time_point now) const
{
    return pending.pastHello() && pending.peerWaited(now) >= stall_mark_;
}

// static
ServerAuthenticatorManager::Clock::duration ServerAuthenticatorManager::waitedForPeer(
    const ServerAuthenticator& pending, Clock::time_point now)
{
    // Until it has named itself this end's part is no more than its hello: the whole time is
    // the peer's, so the oldest has waited longest.
    if (!pending.pastHello())
        return now - pending.startTime();
    return pending.peerWaited(now);
}

bool ServerAuthenticatorManager::dropLongestWaiting(std::u16string_view address,
                                                    bool relayed_only)
{
    const Clock::time_point now = Clock::now();
    auto victim = pending_.end();
    Clock::duration victim_waited{ 0 };
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
    {
        const ServerAuthenticator& pending = *it->authenticator;
        if (it->held->first != address || !mayGo(pending))
            continue;
        if (relayed_only && !pending.relayed())
            continue;
        // On a tie the older, as the list keeps the order of arrival.
        const Clock::duration waited = waitedForPeer(pending, now);
        if (victim == pending_.end() || waited > victim_waited)
        {
            victim = it;
            victim_waited = waited;
        }
    }
    if (victim == pending_.end())
        return false;
    drop(victim);
    return true;
}

void ServerAuthenticatorManager::drop(std::vector<Place>::iterator it)
{
    const ServerAuthenticator& pending = *it->authenticator;
    LOG(INFO) << "Connection from " << pending.peerAddress() << " dropped for a newer one";
    // Not the relay, for the many behind it, nor a known address, which lost its place to
    // another of its own.
    if (!pending.relayed() && !pending.known())
    {
        const Clock::time_point now = Clock::now();
        // Whatever the reason, its address now takes only the places of others that made way:
        // an honest client's login is practically never given up, so its address stays clean.
        displaced_.mark(it->held->second.key, now);
        // It held its place while it stalled, as one that runs out of time does: its address
        // does not win one back at once at a third's expense.
        if (hasStalled(pending, now))
            penalize(pending.peerAddress());
    }
    // Not inside any of its callbacks: it and its channel can go at once.
    release(it);
}

std::unique_ptr<ServerAuthenticator> ServerAuthenticatorManager::release(
    std::vector<Place>::iterator it)
{
    std::unique_ptr<ServerAuthenticator> authenticator = std::move(it->authenticator);
    if (--it->held->second.count == 0)
        held_.erase(std::u16string(it->held->first));
    pending_.erase(it);
    return authenticator;
}

void ServerAuthenticatorManager::penalize(const std::u16string& address)
{
    const Clock::time_point now = Clock::now();
    if (penalized_.size() >= kMaxPenalized)
    {
        std::erase_if(penalized_, [now](const auto& entry) { return entry.second <= now; });
        // Still full: some address goes free early rather than the table growing.
        if (penalized_.size() >= kMaxPenalized)
            penalized_.erase(penalized_.begin());
    }
    penalized_[address] = now + kPenalty;
}

bool ServerAuthenticatorManager::isPenalized(const std::u16string& address)
{
    const auto it = penalized_.find(address);
    if (it == penalized_.end())
        return false;
    if (it->second > Clock::now())
        return true;
    penalized_.erase(it);
    return false;
}

void ServerAuthenticatorManager::onComplete()
{
    // By index: the delegate may add channels while the scan runs.
    size_t index = 0;
    while (index < pending_.size())
    {
        const Authenticator::State state = pending_[index].authenticator->state();
        if (state != Authenticator::State::SUCCESS && state != Authenticator::State::FAILED)
        {
            ++index;
            continue;
        }

        std::unique_ptr<ServerAuthenticator> finished =
            release(pending_.begin() + static_cast<ptrdiff_t>(index));

        // It held its place while it stalled. Not the relay for one of the many clients behind
        // it, nor a known address, whose owner's link or this end may have been slow.
        if (state == Authenticator::State::FAILED && finished->timedOut() &&
            !finished->relayed() && !finished->known())
        {
            penalize(finished->peerAddress());
        }

        if (state == Authenticator::State::SUCCESS)
        {
            // Only a right password makes an address known, never an anonymous login; nor the
            // relay, or the many behind it would all be known.
            if (!finished->relayed() && !finished->userName().empty())
                known_.mark(keyOf(finished->peerAddress()), Clock::now());

            SessionInfo session_info;
            session_info.channel = finished->takeChannel();
            session_info.version = finished->peerVersion();
            session_info.os_name = finished->peerOsName();
            session_info.computer_name = finished->peerComputerName();
            session_info.user_name = finished->userName();
            session_info.session_type = finished->sessionType();

            delegate_->onNewSession(std::move(session_info));
        }

        // A given-up peer costs nothing from now on, however busy the loop: its connection
        // closes at once, and the authenticator goes in a later task, never inside its own
        // callback, but without waiting for an idle loop, which a flood never leaves.
        if (state == Authenticator::State::FAILED)
            NetworkChannel::discard(finished->takeChannel());
        task_runner_->postTask(
            [finished = std::shared_ptr<ServerAuthenticator>(std::move(finished))]() {});
    }
}

} // namespace base
