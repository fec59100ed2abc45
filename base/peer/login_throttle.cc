/*
 * Slows down password guessing by counting open attempts and failures per source and per one-time
 * name, and by locking a source for longer as its failures add up. An attempt opened by
 * startAttempt() must be closed by finishAttempt() or abandonAttempt() with the same account and
 * address, or its place stays taken. A proof that finds no place can wait through holdAttempt().
 * Closing an attempt, dropping a hold and expireHolds() lead to serveHolds(), which answers the
 * holds whose turn, lock or time limit has come. Sources that do not fit into sources_ are tracked
 * in overflow_open_ and overflow_.
 */
#include "base/peer/login_throttle.h"

#include "base/crypto/random.h"
#include "base/crypto/sip_hash.h"
#include "base/logging.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

namespace base {

LoginThrottle::LoginThrottle()
{
    // The key is random for each instance, so nobody outside can work out which addresses share a
    // hash.
    const ByteArray key = generateBuffer(sizeof(hash_key_));
    std::memcpy(hash_key_, key.data(), sizeof(hash_key_));
    // Mostly sources with an open attempt, until guessing begins.
    sources_.reserve(1024);
}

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
    // For relay R and account bob the source is "R/bob", so users behind one relay do not lock
    // each other out. loginOf() recognizes a relayed source by the '/'.
    source += '/';
    source += account;
    return source;
}

LoginThrottle::Login LoginThrottle::loginOf(const std::string& account,
                                          const std::string& address) const
{
    // Only a keyed hash of the address is kept. Two addresses with the same hash would count as
    // one source.
    return { account, sipHash(hash_key_, address), address.find('/') != std::string::npos };
}

bool LoginThrottle::isLocked(const std::string& account, const std::string& address,
                             Clock::time_point now) const
{
    return isLocked(loginOf(account, address), now);
}

bool LoginThrottle::isLocked(const Login& login, Clock::time_point now) const
{
    if (overflow_.isMarked(login.source, now))
        return true;
    auto it = sources_.find(login.source);
    return it != sources_.end() && now < it->second.locked_until;
}

bool LoginThrottle::startAttempt(const std::string& account, const std::string& address,
                                 Clock::time_point now)
{
    const Login attempt = loginOf(account, address);
    // Proofs of the same login that came earlier go first.
    return !isHeld(attempt) && tryOpen(attempt, now);
}

bool LoginThrottle::tryOpen(const Login& login, Clock::time_point now)
{
    // A source beyond the table has one attempt, and it is open.
    if (overflow_open_.count(login.source) || overflow_.isMarked(login.source, now))
        return false;

    OneTimeName* name = nullptr;
    if (isOneTimeName(login.account))
    {
        // Swept before the lookup, so the pointer taken below cannot refer to an erased entry.
        // Names with open attempts stay, because closeAttempt() still has to count them down.
        std::erase_if(one_time_names_, [now](const auto& item)
        {
            return !item.second.open && now - item.second.last_failure >= kMaxLock;
        });
        name = &one_time_names_[login.account];
    }
    // Both limits, of the name and of the source, are tested before any counter is raised, so a
    // refused attempt takes no place.
    if (!mayTryOneTime(name, now))
        return false;

    Source* source = sourceEntry(login, now);
    if (source)
    {
        if (!mayTry(source, now))
            return false;
        ++source->open;
    }
    else
    {
        // The entry here also tells closeAttempt() that this attempt was not counted in sources_.
        overflow_open_.insert(login.source);
    }

    if (name)
        ++name->open;
    ++open_[login];
    return true;
}

void LoginThrottle::finishAttempt(const std::string& account, const std::string& address,
                                  bool success, Clock::time_point now)
{
    closeAttempt(loginOf(account, address), success ? Outcome::SUCCESS : Outcome::FAILURE, now);
}

void LoginThrottle::abandonAttempt(const std::string& account, const std::string& address,
                                   Clock::time_point now)
{
    closeAttempt(loginOf(account, address), Outcome::NO_ANSWER, now);
}

void LoginThrottle::closeAttempt(const Login& login, Outcome outcome, Clock::time_point now)
{
    // A close without a matching open attempt is ignored, so the counters below go down only for
    // an attempt that raised them.
    auto open = open_.find(login);
    if (open == open_.end())
        return;
    if (--open->second == 0)
        open_.erase(open);

    // Open entries are never dropped.
    auto name = one_time_names_.find(login.account);
    if (name != one_time_names_.end())
    {
        --name->second.open;
        // A success clears nothing: the cap of a one-time password counts the failures of
        // everyone.
        if (outcome == Outcome::FAILURE)
        {
            name->second.recent.push_back(now);
            name->second.last_failure = now;
        }
    }

    // erase() returns how many entries it removed, which shows where tryOpen() counted the
    // attempt.
    if (overflow_open_.erase(login.source))
    {
        if (outcome == Outcome::FAILURE)
            overflow_.mark(login.source, now);
    }
    else
    {
        auto it = sources_.find(login.source);
        DCHECK(it != sources_.end());
        Source& source = it->second;
        --source.open;

        // Nor does a success clear its source: a guesser who owns one account must not clear
        // his address.
        if (outcome == Outcome::FAILURE)
        {
            if (login.relayed)
                onFailure(&source, kFirstRelayLock, kMaxRelayLock, now);
            else
                onFailure(&source, kFirstLock, kMaxLock, now);
        }
        else if (!source.open && !source.failures && now >= source.locked_until)
        {
            // Nothing worth its place.
            sources_.erase(it);
        }
    }

    // Comes last, when the counters are already lowered, so that a held proof can take the freed
    // place at once.
    serveHolds(now);
}

// A return of 0 means the proof was not held, and |turn| is not called then.
uint64_t LoginThrottle::holdAttempt(const std::string& account, const std::string& address,
                                    TurnCallback turn, Clock::time_point now)
{
    Login held = loginOf(account, address);
    if (isLocked(held, now))
        return 0;

    const auto same_login = std::count_if(holds_.begin(), holds_.end(),
                                          [&](const Hold& hold) { return hold.login == held; });
    if (holds_.size() >= kMaxHeld || static_cast<size_t>(same_login) >= kMaxHeldPerLogin)
    {
        LOG(WARNING) << "Too many held logins: " << same_login << " of this one, "
                     << holds_.size() << " in all";
        return 0;
    }

    // Nothing is tried here; the proof waits for the next serveHolds(). Appending keeps the holds
    // in order of arrival.
    holds_.push_back({ ++last_ticket_, std::move(held), now, std::move(turn) });
    return last_ticket_;
}

void LoginThrottle::dropHold(uint64_t ticket, Clock::time_point now)
{
    auto it = std::find_if(holds_.begin(), holds_.end(),
                           [ticket](const Hold& hold) { return hold.ticket == ticket; });
    // An unknown ticket is ignored, such as that of a hold already served. A dropped hold gets no
    // callback.
    if (it == holds_.end())
        return;
    holds_.erase(it);
    // A later proof of the same login may have waited only for this one.
    serveHolds(now);
}

void LoginThrottle::expireHolds(Clock::time_point now)
{
    // Holds have no timer of their own here. While no attempt closes and no hold is dropped, only
    // this call notices that one has waited too long.
    serveHolds(now);
}

bool LoginThrottle::isHeld(const Login& login) const
{
    return std::any_of(holds_.begin(), holds_.end(),
                       [&](const Hold& hold) { return hold.login == login; });
}

bool LoginThrottle::hasFailures(const std::string& address, Clock::time_point now) const
{
    // The failures belong to the source, so the account can stay empty.
    return hasFailures(loginOf(std::string(), address), now);
}

bool LoginThrottle::hasFailures(const Login& login, Clock::time_point now) const
{
    if (overflow_.isMarked(login.source, now))
        return true;
    auto it = sources_.find(login.source);
    return it != sources_.end() && it->second.failures > 0;
}

void LoginThrottle::serveHolds(Clock::time_point now)
{
    // Callbacks are collected and run after the loops: one that came back into this class could
    // change holds_ and invalidate the iterator.
    std::vector<std::pair<TurnCallback, Turn>> turns;
    // Logins with a proof still held: their later proofs wait behind it.
    std::set<Login> waiting;
    // Sources without failures first: when the cap of a one-time password frees a place, the
    // owner's proof does not wait behind those of the guessers. The proofs of one login all
    // come from one source, so they keep their order.
    for (const bool clean_pass : { true, false })
    {
        for (auto it = holds_.begin(); it != holds_.end();)
        {
            Turn turn;
            if (isLocked(it->login, now))
            {
                turn = Turn::LOCKED;
            }
            else if (now - it->since >= max_hold_)
            {
                // Running out of time is not a failure and does not count against the source.
                turn = Turn::BUSY;
            }
            else if (clean_pass && hasFailures(it->login, now))
            {
                ++it;
                continue;
            }
            else if (!waiting.count(it->login) && tryOpen(it->login, now))
            {
                // tryOpen() has already counted the attempt, so it must be closed like one from
                // startAttempt().
                turn = Turn::TRIED;
            }
            else
            {
                waiting.insert(it->login);
                ++it;
                continue;
            }
            turns.emplace_back(std::move(it->turn), turn);
            it = holds_.erase(it);
        }
    }

    // Once the queue is whole again.
    for (auto& [callback, turn] : turns)
        callback(turn);
}

LoginThrottle::Source* LoginThrottle::sourceEntry(const Login& login, Clock::time_point now)
{
    auto it = sources_.find(login.source);
    if (it != sources_.end())
        return &it->second;

    // Relayed sources are few: one per relay and account name.
    if (sources_.size() >= max_sources_ && !login.relayed)
    {
        // Only a full table is purged, and the size is tested again because the purge may free
        // nothing. Null sends the caller to the overflow sets.
        purge(now);
        if (sources_.size() >= max_sources_)
            return nullptr;
    }
    return &sources_[login.source];
}

void LoginThrottle::purge(Clock::time_point now)
{
    // The purge walks the whole table, so a flood of new sources may trigger it only once a
    // second.
    if (now < next_purge_)
        return;
    next_purge_ = now + std::chrono::seconds(1);

    std::erase_if(sources_, [now](const auto& item) { return isForgotten(item.second, now); });
    if (sources_.size() >= max_sources_)
    {
        LOG(WARNING) << "Login throttle full (" << sources_.size()
                     << " sources): a source without a place gets one attempt, its failure locks";
    }
    overflow_.forgetLapsed(now);
}

// static
bool LoginThrottle::mayTry(Source* source, Clock::time_point now)
{
    if (now < source->locked_until)
        return false;

    // After a long enough quiet time the source gets its free failures back.
    if (isQuiet(*source, now))
        source->failures = 0;

    // Within the free failures the open attempts count as failed already; after them, one at
    // a time between locks.
    if (source->failures < kFreeFailures)
        return source->failures + source->open < kFreeFailures;
    // Past the free failures a source still gets one try when its lock runs out, and a failure
    // then locks it again.
    return source->open == 0;
}

// static
bool LoginThrottle::mayTryOneTime(OneTimeName* name, Clock::time_point now)
{
    if (!name)
        return true;

    // Failures are appended in order of time, so the oldest is at the front and the loop can stop
    // at the first one still inside the window.
    while (!name->recent.empty() && now - name->recent.front() >= kOneTimeWindow)
        name->recent.pop_front();
    // Open attempts count as possible failures, so parallel guesses cannot exceed the cap. Were it
    // 10, then 8 failures and 2 open attempts would refuse the next.
    return name->recent.size() + static_cast<size_t>(name->open) < kMaxOneTimeFailures;
}

// static
void LoginThrottle::onFailure(Source* source, std::chrono::seconds first_lock,
                              std::chrono::seconds max_lock, Clock::time_point now)
{
    // The count stops at 32767 instead of overflowing.
    if (source->failures < std::numeric_limits<int16_t>::max())
        ++source->failures;
    source->last_failure = now;

    if (source->failures < kFreeFailures)
        return;

    // The failure that reaches the limit gives 0 doublings and a lock of first_lock; two failures
    // later it is 4 times that. Stopping at 10 keeps the factor at 1024 or less, and max_lock caps
    // the result.
    const int doublings = std::min(source->failures - kFreeFailures, 10);
    const auto lock = std::min<std::chrono::seconds>(first_lock * (1 << doublings), max_lock);
    // With several attempts open, a later failure must not shorten a lock already set.
    source->locked_until = std::max(source->locked_until, now + lock);
    LOG(WARNING) << "Too many failed logins: locked for " << lock.count() << " seconds";
}

// static
bool LoginThrottle::isForgotten(const Source& source, Clock::time_point now)
{
    // A source with an open attempt is kept, since closeAttempt() expects to find it.
    return !source.open && isQuiet(source, now);
}

// static
bool LoginThrottle::isQuiet(const Source& source, Clock::time_point now)
{
    // Counted from the later of the last failure and the end of the lock, so sitting out a lock is
    // not enough to clear the failures.
    return now - std::max(source.last_failure, source.locked_until) >= kMaxLock;
}

} // namespace base
