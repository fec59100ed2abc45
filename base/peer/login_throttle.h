#ifndef BASE_PEER_LOGIN_THROTTLE_H
#define BASE_PEER_LOGIN_THROTTLE_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// Slows down password guessing. Failed password proofs are counted per account name and per
// source address; after kFreeFailures in a row a lock follows, doubling with every further
// failure. The lock of an address keeps only that address out, and is long (kFirstLock up to
// kMaxLock). The lock of a name keeps everyone out, so it is short (kFirstNameLock up to
// kMaxNameLock), except for one-time-password accounts ("#" names), whose few digits need the
// long one. A locked login is answered like a name that does not exist.
//
// An attempt counts from the moment its proof is tried: only while neither its name nor its
// address is locked, no other attempt of the same name and address is open, and the open
// attempts fit in what is left of the free failures. A proof that may not be tried yet is held
// until an open attempt ends, then tried in order of arrival; it is answered as wrong, and
// counts for nothing, when its name or address is locked meanwhile, when it waited kMaxHold,
// or when the queue is full. Names that are no account have no entry (the address still
// counts), locked entries are never dropped, and a quarter of an hour without failure or lock
// forgets the failures.
// One thread only.
class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kFreeFailures = 5;
    static constexpr std::chrono::seconds kFirstLock{ 30 };
    static constexpr std::chrono::seconds kMaxLock{ 900 };
    static constexpr std::chrono::seconds kFirstNameLock{ 1 };
    static constexpr std::chrono::seconds kMaxNameLock{ 8 };
    // Addresses with failures kept at most; only unlocked ones make room for new ones.
    static constexpr size_t kMaxAddresses = 4096;
    // Held proofs at most, of one name and address and in all, and the longest wait of one.
    static constexpr size_t kMaxHeldPerLogin = 16;
    static constexpr size_t kMaxHeld = 256;
    static constexpr std::chrono::seconds kMaxHold{ 20 };

    // The turn of a held proof: true when it is tried now (and stays open until
    // finishAttempt()), false when it is to be answered as wrong. Must not call the throttle.
    using Turn = std::function<void(bool tried)>;

    static bool isOneTimeName(std::string_view user_name);

    // |account| is the name of an existing account, or empty for a name that is no account.
    bool isLocked(const std::string& account, const std::string& address,
                  Clock::time_point now = Clock::now()) const;

    // A proof arrived. True when it may be tried; it then stays open until finishAttempt().
    bool startAttempt(const std::string& account, const std::string& address,
                      Clock::time_point now = Clock::now());
    void finishAttempt(const std::string& account, const std::string& address, bool success,
                       Clock::time_point now = Clock::now());

    // A proof that startAttempt() did not let through waits for its turn, which comes once
    // from a later call of the throttle. Returns its ticket, or 0 (and no turn ever comes) when
    // it is to be answered as wrong at once: locked, or the queue is full.
    uint64_t holdAttempt(const std::string& account, const std::string& address, Turn turn,
                         Clock::time_point now = Clock::now());
    // The held proof's connection is gone: it leaves the queue without a turn.
    void dropHold(uint64_t ticket, Clock::time_point now = Clock::now());
    // Refuses the held proofs that have waited kMaxHold.
    void expireHolds(Clock::time_point now = Clock::now());
    size_t heldCount() const { return holds_.size(); }

private:
    struct Entry
    {
        int failures = 0;
        int open = 0;
        Clock::time_point locked_until;
        Clock::time_point last_failure;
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

    // Opens an attempt when it may be tried now.
    bool tryOpen(const std::string& account, const std::string& address, Clock::time_point now);
    bool isHeld(const std::string& account, const std::string& address) const;
    // Gives their turn to the held proofs that may be tried now or are to be refused.
    void serveHolds(Clock::time_point now);
    static bool mayTry(Entry* entry, Clock::time_point now);
    static void onFailure(Entry* entry, std::chrono::seconds first_lock,
                          std::chrono::seconds max_lock, Clock::time_point now);
    // No failure and no lock for the last kMaxLock: the failures are forgotten.
    static bool isQuiet(const Entry& entry, Clock::time_point now);
    static bool isForgotten(const Entry& entry, Clock::time_point now);
    // The entry of |address|, made when missing; null when the table is full of locked ones.
    Entry* addressEntry(const std::string& address, Clock::time_point now);

    Entries accounts_;
    Entries addresses_;
    std::set<std::pair<std::string, std::string>> open_;
    // In order of arrival.
    std::list<Hold> holds_;
    uint64_t last_ticket_ = 0;
};

} // namespace base

#endif // BASE_PEER_LOGIN_THROTTLE_H
