#ifndef BASE_PEER_LOGIN_THROTTLE_H
#define BASE_PEER_LOGIN_THROTTLE_H

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace base {

// Slows down password guessing against the host's one-time-password accounts (names that start
// with "#"): after kFreeFailures failed logins in a row a name is locked, first for kFirstLock,
// doubling with every further failure up to kMaxLock. A locked name is answered like a name that
// does not exist, so a right guess during the lock looks exactly like a wrong one. A successful
// login clears the count. One thread only.
class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kFreeFailures = 5;
    static constexpr std::chrono::seconds kFirstLock{ 30 };
    static constexpr std::chrono::seconds kMaxLock{ 900 };
    static constexpr size_t kMaxEntries = 1024;

    static bool isThrottled(std::string_view user_name);

    bool isLocked(const std::string& user_name, Clock::time_point now = Clock::now()) const;
    void onFailure(const std::string& user_name, Clock::time_point now = Clock::now());
    void onSuccess(const std::string& user_name);

private:
    struct Entry
    {
        int failures = 0;
        Clock::time_point locked_until;
        Clock::time_point last_failure;
    };

    std::map<std::string, Entry, std::less<>> entries_;
};

} // namespace base

#endif // BASE_PEER_LOGIN_THROTTLE_H
