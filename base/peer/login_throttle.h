#ifndef BASE_PEER_LOGIN_THROTTLE_H
#define BASE_PEER_LOGIN_THROTTLE_H

#include "base/peer/address_marks.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace base {

// Slows down password guessing. Failed password proofs are counted per source: after
// kFreeFailures in a row a lock follows, doubling with every further failure, and a locked login
// is answered like a name that does not exist. A failure costs only its source, never the
// account: one failed login lets the account's password be tested offline anyway, so a lock on
// the name would only let guessers lock its owner out.
//
// A source is an address, locked from kFirstLock up to kMaxLock. Relayed logins all carry the
// relay's address, so their source is the relay and the account name (relayedSource()): a
// guesser through the relay keeps out only the relayed logins of the name he guesses, and those
// only for a short lock (kFirstRelayLock up to kMaxRelayLock).
//
// A one-time password ("#" names) is replaced after every failed proof that was tried, so each
// guess faces a fresh one; what bounds the guesses is a cap on the failures of the name from all
// sources together, kMaxOneTimeFailures within kOneTimeWindow, open attempts counting as failed.
//
// An attempt counts from the moment its proof is tried: only while its source is not locked, the
// open attempts of the source fit in what is left of its free failures, and, for a one-time
// password, in what is left of the cap. A proof that may not be tried yet is held until it may,
// then tried (proofs of sources without failures first, otherwise in order of arrival). A held
// proof whose source locks meanwhile is refused like any locked login; one that waited kMaxHold,
// or finds the queue full, was never checked and must not be answered as wrong: the host is
// busy. An attempt that ends before its proof was answered counts for nothing. Of the names only
// one-time ones have an entry, and a quarter of an hour without failure or lock forgets the
// failures.
//
// Sources are told apart by a keyed hash of their address, and only a source with failures (or
// an open attempt) has an entry: kMaxSources of them, in 3.6 MiB. No source with failures makes
// room for another, since dropping it would let it start afresh. A source that finds the table
// full still has its proof tried, one at a time, but its first failure locks it: it is marked in
// a map of kOverflowBits bits, each mark locking for kMaxLock to twice that. Beyond the table a
// guesser thus gets at most one guess per address and quarter of an hour, and a clean address is
// locked only when its bit is shared with one that failed: one chance in 128 for every 65,536
// addresses marked, a number bounded by the proofs the service can check in half an hour.
// Relayed sources, one per relay and account name, always get an entry.
// One thread only.
class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kFreeFailures = 5;
    static constexpr std::chrono::seconds kFirstLock{ 30 };
    static constexpr std::chrono::seconds kMaxLock{ 900 };
    static constexpr std::chrono::seconds kFirstRelayLock{ 1 };
    static constexpr std::chrono::seconds kMaxRelayLock{ 8 };
    // Failed proofs of one one-time password from everywhere: one every 6 seconds on average.
    static constexpr size_t kMaxOneTimeFailures = 10;
    static constexpr std::chrono::seconds kOneTimeWindow{ 60 };
    // Sources kept one by one: filling the table takes as many addresses failing within
    // kMaxLock, about 73 failed logins a second.
    static constexpr size_t kMaxSources = 65536;
    // The map of the sources that failed while the table was full, 1 MiB a generation.
    static constexpr size_t kOverflowBits = size_t{ 1 } << 23;
    // Held proofs at most, of one name and source and in all, and the longest wait of one: it
    // ends well within the whole handshake's deadline, so a held proof is answered, not cut off.
    static constexpr size_t kMaxHeldPerLogin = 16;
    static constexpr size_t kMaxHeld = 256;
    static constexpr std::chrono::seconds kMaxHold{ 10 };

    // What became of a held proof.
    enum class Turn
    {
        // Tried now; it stays open until finishAttempt().
        TRIED,
        // Its source locked meanwhile: answered like any locked login.
        LOCKED,
        // It waited kMaxHold untried: the host is busy, the proof was not checked.
        BUSY
    };
    // Must not call the throttle.
    using TurnCallback = std::function<void(Turn turn)>;

    LoginThrottle();

    static bool isOneTimeName(std::string_view user_name);
    // The source of a login that came through the relay at |relay_address| for |account|.
    static std::string relayedSource(std::string_view relay_address, std::string_view account);

    // |account| is the name of an existing account, or empty for a name that is no account;
    // |address| is the source: a peer's address or a relayedSource().
    bool isLocked(const std::string& account, const std::string& address,
                  Clock::time_point now = Clock::now()) const;

    // A proof arrived. True when it may be tried; it then stays open until finishAttempt().
    bool startAttempt(const std::string& account, const std::string& address,
                      Clock::time_point now = Clock::now());
    void finishAttempt(const std::string& account, const std::string& address, bool success,
                       Clock::time_point now = Clock::now());
    // The open attempt ends without an answer to its proof: it counts for nothing.
    void abandonAttempt(const std::string& account, const std::string& address,
                        Clock::time_point now = Clock::now());

    // A proof that startAttempt() did not let through waits for its turn, which comes once
    // from a later call of the throttle. Returns its ticket, or 0 (and no turn ever comes) when
    // it cannot wait: its source is locked (see isLocked()), or the queue is full.
    uint64_t holdAttempt(const std::string& account, const std::string& address,
                         TurnCallback turn, Clock::time_point now = Clock::now());
    // The held proof's connection is gone: it leaves the queue without a turn.
    void dropHold(uint64_t ticket, Clock::time_point now = Clock::now());
    // Gives their turn to the held proofs that may be tried now (the cap of a one-time password
    // frees up with time alone), and ends the wait of those that have waited kMaxHold.
    void expireHolds(Clock::time_point now = Clock::now());
    // Whether the source |address| (see isLocked()) has failures the throttle still counts.
    bool hasFailures(const std::string& address, Clock::time_point now = Clock::now()) const;
    size_t heldCount() const { return holds_.size(); }
    size_t sourceCount() const { return sources_.size(); }

    void setMaxHoldForTesting(Clock::duration max_hold) { max_hold_ = max_hold; }
    void setMaxSourcesForTesting(size_t max_sources) { max_sources_ = max_sources; }

private:
    struct Source
    {
        int16_t failures = 0;
        int16_t open = 0;
        Clock::time_point locked_until;
        Clock::time_point last_failure;
    };

    struct OneTimeName
    {
        int open = 0;
        Clock::time_point last_failure;
        // The failures within kOneTimeWindow, oldest first.
        std::deque<Clock::time_point> recent;
    };

    // What the throttle knows a login by.
    struct Login
    {
        std::string account;
        uint64_t source;
        bool relayed;

        auto operator<=>(const Login& other) const = default;
    };

    struct Hold
    {
        uint64_t ticket;
        Login login;
        Clock::time_point since;
        TurnCallback turn;
    };

    enum class Outcome { SUCCESS, FAILURE, NO_ANSWER };

    Login loginOf(const std::string& account, const std::string& address) const;
    bool isLocked(const Login& login, Clock::time_point now) const;
    // Opens an attempt when it may be tried now.
    bool tryOpen(const Login& login, Clock::time_point now);
    void closeAttempt(const Login& login, Outcome outcome, Clock::time_point now);
    bool isHeld(const Login& login) const;
    bool hasFailures(const Login& login, Clock::time_point now) const;
    // Gives their turn to the held proofs that may be tried now or wait no longer.
    void serveHolds(Clock::time_point now);
    // The entry of |login|'s source, made when there is room; null when the table is full.
    Source* sourceEntry(const Login& login, Clock::time_point now);
    // Drops the sources whose failures are forgotten, at most once a second.
    void purge(Clock::time_point now);
    static bool mayTry(Source* source, Clock::time_point now);
    static bool mayTryOneTime(OneTimeName* name, Clock::time_point now);
    static void onFailure(Source* source, std::chrono::seconds first_lock,
                          std::chrono::seconds max_lock, Clock::time_point now);
    // No failure and no lock for the last kMaxLock: the failures are forgotten.
    static bool isQuiet(const Source& source, Clock::time_point now);
    static bool isForgotten(const Source& source, Clock::time_point now);

    // The key of the sources' hash, so that no peer can aim at another's entry or bit.
    uint64_t hash_key_[2];
    std::map<std::string, OneTimeName, std::less<>> one_time_names_;
    std::unordered_map<uint64_t, Source> sources_;
    // Sources that found the table full and have their one attempt open.
    std::unordered_set<uint64_t> overflow_open_;
    // Sources that failed while the table was full, each marked for kMaxLock to twice that.
    AddressMarks overflow_{ kOverflowBits, 1, kMaxLock };
    Clock::time_point next_purge_;
    // The open attempts of each login.
    std::map<Login, int> open_;
    // In order of arrival.
    std::list<Hold> holds_;
    uint64_t last_ticket_ = 0;
    Clock::duration max_hold_ = kMaxHold;
    size_t max_sources_ = kMaxSources;
};

} // namespace base

#endif // BASE_PEER_LOGIN_THROTTLE_H
