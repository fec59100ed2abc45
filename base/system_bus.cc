/*
 * Opens an sd-bus connection, either with the library's system bus defaults or, for a given
 * address, by creating, configuring and starting the bus object step by step.
 */
#include "base/system_bus.h"

#include <systemd/sd-bus.h>

namespace base {

int openSystemBus(const std::string& address, sd_bus** bus)
{
    *bus = nullptr;
    int result;
    if (address.empty())
    {
        result = sd_bus_open_system(bus);
    }
    else
    {
        result = sd_bus_new(bus);
        if (result >= 0)
            result = sd_bus_set_address(*bus, address.c_str());
        // These options must be set before the bus is started.
        if (result >= 0)
            result = sd_bus_set_bus_client(*bus, 1);
        // Replies may carry descriptors (an inhibitor lock is one).
        if (result >= 0)
            result = sd_bus_negotiate_fds(*bus, 1);
        if (result >= 0)
            result = sd_bus_start(*bus);
    }
    // Releases a partly set up connection; sd_bus_unref returns null.
    if (result < 0)
        *bus = sd_bus_unref(*bus);
    return result;
}

} // namespace base
