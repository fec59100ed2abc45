#ifndef BASE_PEER_LOGIN_THROTTLE_H
#define BASE_PEER_LOGIN_THROTTLE_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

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
// An attempt counts from the moment its proof is tried: only while its source is not locked, no
// other attempt of the same name and source is open, the open attempts of the source fit in what
// is left of its free failures, and, for a one-time password, in what is left of the cap. A proof
// that may not be tried yet is held until it may, then tried (proofs of sources without failures
// first, otherwise in order of arrival); it is answered as wrong, and counts for nothing, when
// its source is locked meanwhile, when it waited kMaxHold, or when the queue is full. An attempt
// that ends before its proof was answered counts for nothing. Of the names only one-time ones
// have an entry, and a quarter of an hour without failure or lock forgets the failures.
//
// The table of sources is bounded, and only a source whose failures are forgotten makes room in
// it: dropping a source that has failed would let it start afresh. A source that finds the table
// full is counted in an entry it shares with every other such source of the same name, locked as
// briefly as a relayed source (many sources share it, the owner perhaps among them). So what a
// guesser with more addresses than the table holds gets beyond the table is no more than one
// source gets through the relay.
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
    // Sources kept at most.
    static constexpr size_t kMaxAddresses = 4096;
    // Held proofs at most, of one name and source and in all, and the longest wait of one: it
    // ends well within the whole handshake's deadline, so a held proof is answered, not cut off.
    static constexpr size_t kMaxHeldPerLogin = 16;
    static constexpr size_t kMaxHeld = 256;
    static constexpr std::chrono::seconds kMaxHold{ 10 };

    // The turn of a held proof: true when it is tried now (and stays open until
    // finishAttempt()), false when it is to be answered as wrong. Must not call the throttle.
    using Turn = std::function<void(bool tried)>;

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
    // it is to be answered as wrong at once: locked, or the queue is full.
    uint64_t holdAttempt(const std::string& account, const std::string& address, Turn turn,
                         Clock::time_point now = Clock::now());
    // The held proof's connection is gone: it leaves the queue without a turn.
    void dropHold(uint64_t ticket, Clock::time_point now = Clock::now());
    // Gives their turn to the held proofs that may be tried now (the cap of a one-time password
    // frees up with time alone), and refuses those that have waited kMaxHold.
    void expireHolds(Clock::time_point now = Clock::now());
    size_t heldCount() const { return holds_.size(); }

private:
    struct Entry
    {
        int failures = 0;
        int open = 0;
        Clock::time_point locked_until;
        Clock::time_point last_failure;
        // One-time names only: the failures within kOneTimeWindow, oldest first.
        std::deque<Clock::time_point> recent;
    };
    using Entries = std::map<std::string, Entry, std::less<>>;

    struct Hold
    {
        uint64_t ticket;
        std::string account;
        std::string address;
        Clock::time_point since;
        Turn turn;
    };

    enum class Outcome { SUCCESS, FAILURE, NO_ANSWER };

    static bool isRelayedSource(std::string_view address);

    // Opens an attempt when it may be tried now.
    bool tryOpen(const std::string& account, const std::string& address, Clock::time_point now);
    void closeAttempt(const std::string& account, const std::string& address, Outcome outcome,
                      Clock::time_point now);
    bool isHeld(const std::string& account, const std::string& address) const;
    // |room| is hasRoom() now.
    bool hasFailures(const std::string& account, const std::string& address, bool room) const;
    // Gives their turn to the held proofs that may be tried now or are to be refused.
    void serveHolds(Clock::time_point now);
    static bool mayTry(Entry* entry, Clock::time_point now);
    static bool mayTryOneTime(Entry* entry, Clock::time_point now);
    static void onFailure(Entry* entry, std::chrono::seconds first_lock,
                          std::chrono::seconds max_lock, Clock::time_point now);
    // No failure and no lock for the last kMaxLock: the failures are forgotten.
    static bool isQuiet(const Entry& entry, Clock::time_point now);
    static bool isForgotten(const Entry& entry, Clock::time_point now);
    // A source entry that may make room in the table.
    static bool isDroppable(const Entry& entry, Clock::time_point now);
    // A new source gets an entry of its own.
    bool hasRoom(Clock::time_point now) const;
    // The entry that counts for |address|: its own, made when there is room, or else the one
    // shared by the sources of |account| that found no room (|shared| tells which).
    Entry* sourceEntry(const std::string& account, const std::string& address,
                       Clock::time_point now, bool* shared);
    // The same without making one; null when the source has none yet. |room| is hasRoom() now.
    const Entry* findSourceEntry(const std::string& account, const std::string& address,
                                 bool room) const;

    // One-time names only.
    Entries accounts_;
    Entries addresses_;
    // By account: the sources that found the table full.
    Entries shared_;
    // The open attempts, and whether each counts in a shared entry.
    std::map<std::pair<std::string, std::string>, bool> open_;
    // In order of arrival.
    std::list<Hold> holds_;
    uint64_t last_ticket_ = 0;
};

} // namespace base

#endif // BASE_PEER_LOGIN_THROTTLE_H
