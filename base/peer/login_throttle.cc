#include "base/peer/login_throttle.h"

#include "base/logging.h"

#include <algorithm>

namespace base {

// static
bool LoginThrottle::isThrottled(std::string_view user_name)
{
    return !user_name.empty() && user_name.front() == '#';
}

bool LoginThrottle::isLocked(const std::string& user_name, Clock::time_point now) const
{
    auto it = entries_.find(user_name);
    return it != entries_.end() && now < it->second.locked_until;
}

void LoginThrottle::onFailure(const std::string& user_name, Clock::time_point now)
{
    if (!isThrottled(user_name))
        return;

    auto it = entries_.find(user_name);
    if (it == entries_.end())
    {
        if (entries_.size() >= kMaxEntries)
        {
            // Forget the name whose last failure is oldest.
            auto oldest = std::min_element(entries_.begin(), entries_.end(),
                [](const auto& a, const auto& b)
                {
                    return a.second.last_failure < b.second.last_failure;
                });
            entries_.erase(oldest);
        }
        it = entries_.emplace(user_name, Entry()).first;
    }

    Entry& entry = it->second;
    ++entry.failures;
    entry.last_failure = now;

    if (entry.failures < kFreeFailures)
        return;

    const int doublings = std::min(entry.failures - kFreeFailures, 10);
    const auto lock = std::min<std::chrono::seconds>(kFirstLock * (1 << doublings), kMaxLock);
    entry.locked_until = now + lock;
    LOG(WARNING) << "Too many failed logins: the account is locked for " << lock.count()
                 << " seconds";
}

void LoginThrottle::onSuccess(const std::string& user_name)
{
    entries_.erase(user_name);
}

} // namespace base
