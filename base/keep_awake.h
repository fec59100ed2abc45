#ifndef BASE_POWER_KEEP_AWAKE_H
#define BASE_POWER_KEEP_AWAKE_H

#include <memory>

namespace base {

// Keeps the computer from going to sleep for being idle while work that shows no user input goes
// on (a file transfer): each resetIdleTimer() counts as activity, and the system does not sleep
// for idleness for a while after the last one. Callable from any thread.
class KeepAwake
{
public:
    virtual ~KeepAwake() = default;

    virtual void resetIdleTimer() = 0;

    // The system's layer: an idle inhibitor of the login manager (logind).
    static std::shared_ptr<KeepAwake> create();
};

} // namespace base

#endif // BASE_POWER_KEEP_AWAKE_H
