#ifndef BASE_KEEP_AWAKE_LOGIND_H
#define BASE_KEEP_AWAKE_LOGIND_H

#include "base/files/scoped_fd.h"
#include "base/keep_awake.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace base {

// Sits beside LogindPowerBackend, which carries out the other power requests.
// Holds a logind "idle" inhibitor (Inhibit on org.freedesktop.login1.Manager over the system bus)
// from the first activity until |hold| has passed without any, then lets it go. A failed call is
// logged and not repeated before |hold| has passed, so a missing login manager costs one bus call
// per |hold|, not one per request.
class KeepAwakeLogind final : public KeepAwake
{
public:
    static constexpr std::chrono::seconds kDefaultHold{ 120 };

    // An empty |bus_address| is the system bus.
    explicit KeepAwakeLogind(std::chrono::milliseconds hold = kDefaultHold,
                             std::string bus_address = std::string());
    ~KeepAwakeLogind() final;

    KeepAwakeLogind(const KeepAwakeLogind&) = delete;
    KeepAwakeLogind& operator=(const KeepAwakeLogind&) = delete;

    void resetIdleTimer() final;

private:
    using Clock = std::chrono::steady_clock;

    ScopedFd takeInhibitor() const;
    void releaseLoop();

    const std::chrono::milliseconds hold_;
    const std::string bus_address_;

    std::mutex lock_;
    std::condition_variable changed_;
    ScopedFd inhibitor_;
    Clock::time_point last_activity_;
    Clock::time_point next_attempt_;
    bool stopping_ = false;
    std::thread releaser_;
};

} // namespace base

#endif // BASE_KEEP_AWAKE_LOGIND_H
