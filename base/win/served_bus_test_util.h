#ifndef BASE_WIN_SERVED_BUS_TEST_UTIL_H
#define BASE_WIN_SERVED_BUS_TEST_UTIL_H

#include <atomic>
#include <string>
#include <thread>

struct sd_bus;

namespace base {

// A connection to a private bus for the doubles of services that tests stand in for: add
// objects and matches to bus() (floating slots, freed with the connection), then start()
// serves them on a thread of its own until the object goes.
class ServedBus
{
public:
    explicit ServedBus(const std::string& address);
    ~ServedBus();

    ServedBus(const ServedBus&) = delete;
    ServedBus& operator=(const ServedBus&) = delete;

    // Null when the bus could not be reached.
    sd_bus* bus() const { return bus_; }

    // False without a connection.
    bool start();
    bool isServing() const { return thread_.joinable(); }

private:
    sd_bus* bus_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{ false };
};

} // namespace base

#endif // BASE_WIN_SERVED_BUS_TEST_UTIL_H
