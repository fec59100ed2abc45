#ifndef BASE_SYSTEM_BUS_H
#define BASE_SYSTEM_BUS_H

#include <string>

struct sd_bus;

namespace base {

// Connects to the system message bus, or, when |address| is not empty, to the bus at that
// address (tests point it at a private bus with a double of the system service). Returns zero or
// more with |*bus| set to the new connection, or a negative errno with |*bus| null.
int openSystemBus(const std::string& address, sd_bus** bus);

} // namespace base

#endif // BASE_SYSTEM_BUS_H
