#include "base/peer/login_throttle.h"

#include "base/logging.h"

#include <algorithm>
#include <vector>

namespace base {

// static
bool LoginThrottle::isOneTimeName(std::string_view user_name)
{
    return !user_name.empty() && user_name.front() == '#';
}

// static
std::string LoginThrottle::relayedSource(std::string_view relay_address, std::string_view account)
{
    // No address holds a '/'.
    std::string source(relay_address);
    source += '/';
    source += account;
    return source;
}

// static
bool LoginThrottle::isRelayedSource(std::string_view address)
{
    return address.find('/') != std::string_view::npos;
}

bool LoginThrottle::isLocked(const std::string& account, const std::string& address,
                             Clock::time_point now) const
{
    const Entry* entry = findSourceEntry(account, address, hasRoom(now));
    return entry && now < entry->locked_until;
}

bool LoginThrottle::startAttempt(const std::string& account, const std::string& address,
                                 Clock::time_point now)
{
    // Proofs of the same login that came earlier go first.
    return !isHeld(account, address) && tryOpen(account, address, now);
}

bool LoginThrottle::tryOpen(const std::string& account, const std::string& address,
                            Clock::time_point now)
{
    if (open_.count({ account, address }))
        return false;

    Entry* account_entry = nullptr;
    if (isOneTimeName(account))
    {
        std::erase_if(accounts_, [now](const auto& item) { return isForgotten(item.second, now); });
        account_entry = &accounts_[account];
    }
    bool shared = false;
    Entry* source_entry = sourceEntry(account, address, now, &shared);

    if (!mayTryOneTime(account_entry, now) || !mayTry(source_entry, now))
        return false;

    if (account_entry)
        ++account_entry->open;
    ++source_entry->open;
    open_.emplace(std::make_pair(account, address), shared);
    return true;
}

void LoginThrottle::finishAttempt(const std::string& account, const std::string& address,
                                  bool success, Clock::time_point now)
{
    closeAttempt(account, address, success ? Outcome::SUCCESS : Outcome::FAILURE, now);
}

void LoginThrottle::abandonAttempt(const std::string& account, const std::string& address,
                                   Clock::time_point now)
{
    closeAttempt(account, address, Outcome::NO_ANSWER, now);
}

void LoginThrottle::closeAttempt(const std::string& account, const std::string& address,
                                 Outcome outcome, Clock::time_point now)
{
    auto open = open_.find({ account, address });
    if (open == open_.end())
        return;
    const bool shared = open->second;
    open_.erase(open);

    // Open entries are never dropped.
    auto account_it = accounts_.find(account);
    Entries& sources = shared ? shared_ : addresses_;
    auto source_it = sources.find(shared ? account : address);
    DCHECK(source_it != sources.end());
    Entry& source = source_it->second;
    if (account_it != accounts_.end())
        --account_it->second.open;
    --source.open;

    // A success clears nothing: a guesser who owns one account must not clear his address, and
    // the cap of a one-time password counts the failures of everyone.
    if (outcome == Outcome::FAILURE)
    {
        if (account_it != accounts_.end())
        {
            account_it->second.recent.push_back(now);
            account_it->second.last_failure = now;
        }
        if (shared || isRelayedSource(address))
            onFailure(&source, kFirstRelayLock, kMaxRelayLock, now);
        else
            onFailure(&source, kFirstLock, kMaxLock, now);
    }

    serveHolds(now);
}

uint64_t LoginThrottle::holdAttempt(const std::string& account, const std::string& address,
                                    Turn turn, Clock::time_point now)
{
    if (isLocked(account, address, now))
        return 0;

    const auto same_login = std::count_if(holds_.begin(), holds_.end(), [&](const Hold& hold)
    {
        return hold.account == account && hold.address == address;
    });
    if (holds_.size() >= kMaxHeld || static_cast<size_t>(same_login) >= kMaxHeldPerLogin)
    {
        LOG(WARNING) << "Too many held logins: " << same_login << " of this one, "
                     << holds_.size() << " in all";
        return 0;
    }

    holds_.push_back({ ++last_ticket_, account, address, now, std::move(turn) });
    return last_ticket_;
}

void LoginThrottle::dropHold(uint64_t ticket, Clock::time_point now)
{
    auto it = std::find_if(holds_.begin(), holds_.end(),
                           [ticket](const Hold& hold) { return hold.ticket == ticket; });
    if (it == holds_.end())
        return;
    holds_.erase(it);
    // A later proof of the same login may have waited only for this one.
    serveHolds(now);
}

void LoginThrottle::expireHolds(Clock::time_point now)
{
    serveHolds(now);
}

bool LoginThrottle::isHeld(const std::string& account, const std::string& address) const
{
    return std::any_of(holds_.begin(), holds_.end(), [&](const Hold& hold)
    {
        return hold.account == account && hold.address == address;
    });
}

bool LoginThrottle::hasFailures(const std::string& account, const std::string& address,
                                bool room) const
{
    const Entry* entry = findSourceEntry(account, address, room);
    return entry && entry->failures > 0;
}

void LoginThrottle::serveHolds(Clock::time_point now)
{
    std::vector<std::pair<Turn, bool>> turns;
    // Logins with a proof still held: their later proofs wait behind it.
    std::set<std::pair<std::string, std::string>> waiting;
    // Read once: what the pass itself opens changes it little.
    const bool room = holds_.empty() || hasRoom(now);
    // Sources without failures first: when the cap of a one-time password frees a place, the
    // owner's proof does not wait behind those of the guessers. The proofs of one login all
    // come from one source, so they keep their order.
    for (const bool clean_pass : { true, false })
    {
        for (auto it = holds_.begin(); it != holds_.end();)
        {
            std::pair<std::string, std::string> login(it->account, it->address);
            bool tried;
            if (isLocked(it->account, it->address, now) || now - it->since >= kMaxHold)
            {
                tried = false;
            }
            else if (clean_pass && hasFailures(it->account, it->address, room))
            {
                ++it;
                continue;
            }
            else if (!waiting.count(login) && tryOpen(it->account, it->address, now))
            {
                tried = true;
            }
            else
            {
                waiting.emplace(std::move(login));
                ++it;
                continue;
            }
            turns.emplace_back(std::move(it->turn), tried);
            it = holds_.erase(it);
        }
    }

    // Once the queue is whole again.
    for (auto& [turn, tried] : turns)
        turn(tried);
}

// static
bool LoginThrottle::mayTry(Entry* entry, Clock::time_point now)
{
    if (now < entry->locked_until)
        return false;

    if (isQuiet(*entry, now))
        entry->failures = 0;

    // Within the free failures the open attempts count as failed already; after them, one at
    // a time between locks.
    if (entry->failures < kFreeFailures)
        return entry->failures + entry->open < kFreeFailures;
    return entry->open == 0;
}

// static
bool LoginThrottle::mayTryOneTime(Entry* entry, Clock::time_point now)
{
    if (!entry)
        return true;

    while (!entry->recent.empty() && now - entry->recent.front() >= kOneTimeWindow)
        entry->recent.pop_front();
    return entry->recent.size() + static_cast<size_t>(entry->open) < kMaxOneTimeFailures;
}

// static
void LoginThrottle::onFailure(Entry* entry, std::chrono::seconds first_lock,
                              std::chrono::seconds max_lock, Clock::time_point now)
{
    ++entry->failures;
    entry->last_failure = now;

    if (entry->failures < kFreeFailures)
        return;

    const int doublings = std::min(entry->failures - kFreeFailures, 10);
    const auto lock = std::min<std::chrono::seconds>(first_lock * (1 << doublings), max_lock);
    entry->locked_until = std::max(entry->locked_until, now + lock);
    LOG(WARNING) << "Too many failed logins: locked for " << lock.count() << " seconds";
}

// static
bool LoginThrottle::isForgotten(const Entry& entry, Clock::time_point now)
{
    return !entry.open && isQuiet(entry, now);
}

// static
bool LoginThrottle::isDroppable(const Entry& entry, Clock::time_point now)
{
    // One that never failed holds nothing worth its place.
    return isForgotten(entry, now) || (!entry.open && !entry.failures && now >= entry.locked_until);
}

// static
bool LoginThrottle::isQuiet(const Entry& entry, Clock::time_point now)
{
    return now - std::max(entry.last_failure, entry.locked_until) >= kMaxLock;
}

bool LoginThrottle::hasRoom(Clock::time_point now) const
{
    return addresses_.size() < kMaxAddresses ||
           std::any_of(addresses_.begin(), addresses_.end(),
                       [now](const auto& item) { return isDroppable(item.second, now); });
}

LoginThrottle::Entry* LoginThrottle::sourceEntry(const std::string& account,
                                                 const std::string& address,
                                                 Clock::time_point now, bool* shared)
{
    *shared = false;
    auto it = addresses_.find(address);
    if (it != addresses_.end())
        return &it->second;

    if (addresses_.size() >= kMaxAddresses)
    {
        std::erase_if(addresses_, [now](const auto& item) { return isDroppable(item.second, now); });
        std::erase_if(shared_, [now](const auto& item) { return isDroppable(item.second, now); });
    }

    if (addresses_.size() >= kMaxAddresses)
    {
        LOG(WARNING) << "Login throttle full (" << addresses_.size()
                     << " addresses with failures): " << address << " counted with the others";
        *shared = true;
        return &shared_[account];
    }

    return &addresses_[address];
}

const LoginThrottle::Entry* LoginThrottle::findSourceEntry(const std::string& account,
                                                           const std::string& address,
                                                           bool room) const
{
    auto it = addresses_.find(address);
    if (it != addresses_.end())
        return &it->second;
    if (room)
        return nullptr;
    auto shared = shared_.find(account);
    return shared == shared_.end() ? nullptr : &shared->second;
}

} // namespace base
