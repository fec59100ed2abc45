#ifndef BASE_WIN_PRIVATE_BUS_TEST_UTIL_H
#define BASE_WIN_PRIVATE_BUS_TEST_UTIL_H

#include "base/files/scoped_temp_dir.h"

#include <sys/types.h>

#include <string>

namespace base {

// A message bus of its own (dbus-daemon) for tests that stand in for a system service on it.
class PrivateMessageBus
{
public:
    PrivateMessageBus();
    ~PrivateMessageBus();

    // False when dbus-daemon is missing or did not start.
    bool isRunning() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    ScopedTempDir temp_;
    pid_t daemon_ = -1;
    std::string address_;
};

} // namespace base

#endif // BASE_WIN_PRIVATE_BUS_TEST_UTIL_H
