/*
 * Serves a bus connection on a worker thread that handles messages until a flag stops it.
 */
#include "base/win/served_bus_test_util.h"

#include "base/system_bus.h"

#include <systemd/sd-bus.h>

namespace base {

ServedBus::ServedBus(const std::string& address)
{
    if (address.empty() || openSystemBus(address, &bus_) < 0)
        bus_ = nullptr;
}

ServedBus::~ServedBus()
{
    // The worker uses bus_, so it must end before the release; an idle wait lasts at most 50 ms.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    sd_bus_flush_close_unref(bus_);
}

bool ServedBus::start()
{
    if (!bus_)
        return false;

    thread_ = std::thread([this]() {
        while (!stop_)
        {
            const int processed = sd_bus_process(bus_, nullptr);
            if (processed < 0)
                break;
            if (processed == 0)
                sd_bus_wait(bus_, 50 * 1000);
        }
    });
    return true;
}

} // namespace base
