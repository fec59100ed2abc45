#include "base/keep_awake_logind.h"

#include "base/logging.h"
#include "base/system_bus.h"
#include "base/threading/scoped_alternate_signal_stack.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>

#include <cstring>

namespace base {

namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kObject[] = "/org/freedesktop/login1";
constexpr char kInterface[] = "org.freedesktop.login1.Manager";
constexpr uint64_t kCallTimeoutUsec = 5 * 1000 * 1000;

} // namespace

// static
std::shared_ptr<KeepAwake> KeepAwake::create()
{
    return std::make_shared<KeepAwakeLogind>();
}

KeepAwakeLogind::KeepAwakeLogind(std::chrono::milliseconds hold, std::string bus_address)
    : hold_(hold),
      bus_address_(std::move(bus_address))
{
    // Nothing.
}

KeepAwakeLogind::~KeepAwakeLogind()
{
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (releaser_.joinable())
        releaser_.join();
}

void KeepAwakeLogind::resetIdleTimer()
{
    std::unique_lock lock(lock_);
    const Clock::time_point now = Clock::now();
    last_activity_ = now;

    if (!inhibitor_.isValid() && now >= next_attempt_)
    {
        // One bus call at a time; requests meanwhile only move the deadline.
        inhibitor_ = takeInhibitor();
        if (!inhibitor_.isValid())
            next_attempt_ = now + hold_;
    }

    if (inhibitor_.isValid() && !releaser_.joinable())
        releaser_ = std::thread(&KeepAwakeLogind::releaseLoop, this);

    lock.unlock();
    changed_.notify_all();
}

void KeepAwakeLogind::releaseLoop()
{
    ScopedAlternateSignalStack signal_stack;
    std::unique_lock lock(lock_);
    while (!stopping_)
    {
        if (!inhibitor_.isValid())
        {
            changed_.wait(lock);
            continue;
        }

        const Clock::time_point deadline = last_activity_ + hold_;
        if (Clock::now() >= deadline)
        {
            inhibitor_.reset();
            continue;
        }
        changed_.wait_until(lock, deadline);
    }
}

ScopedFd KeepAwakeLogind::takeInhibitor() const
{
    sd_bus* bus = nullptr;
    int result = openSystemBus(bus_address_, &bus);
    if (result < 0)
    {
        LOG(WARNING) << "No system bus for the idle inhibitor: " << strerror(-result);
        return ScopedFd();
    }

    sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    result = sd_bus_call_method(bus, kService, kObject, kInterface, "Inhibit", &error, &reply,
                                "ssss", "idle", "Orvel", "File transfer in progress", "block");

    ScopedFd inhibitor;
    if (result < 0)
    {
        LOG(WARNING) << "Inhibit failed: " << (error.message ? error.message : strerror(-result));
    }
    else
    {
        int fd = -1;
        result = sd_bus_message_read(reply, "h", &fd);
        // The descriptor belongs to the message: keep a copy of our own.
        if (result >= 0 && fd >= 0)
            inhibitor.reset(fcntl(fd, F_DUPFD_CLOEXEC, 3));
        else
            LOG(WARNING) << "Inhibit returned no descriptor";
    }

    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return inhibitor;
}

} // namespace base
