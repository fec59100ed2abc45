/*
 * Answers Inhibit calls on the bus at the given address and keeps a record of each inhibitor
 * handed out. The constructor connects and then starts a thread that runs the bus loop; from then
 * on that thread alone uses the connection until the destructor has joined it. The test's side
 * reaches it through the locked inhibitor list and two atomic flags.
 */
#include "base/fake_logind_test_util.h"

#include "base/system_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>

namespace base::test {

FakeLogind::FakeLogind(const std::string& address)
{
    if (!address.empty() && connect(address))
        thread_ = std::thread([this]() { serve(); });
}

FakeLogind::~FakeLogind()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(bus_);
    for (Inhibitor& inhibitor : inhibitors_)
        close(inhibitor.watched_end);
}

std::vector<FakeLogind::Inhibitor> FakeLogind::inhibitors()
{
    std::lock_guard lock(lock_);
    // The copies carry the same descriptor numbers; the destructor closes them, so a caller must
    // not.
    return inhibitors_;
}

bool FakeLogind::isReleased(size_t index)
{
    std::lock_guard lock(lock_);
    if (index >= inhibitors_.size())
        return false;
    // poll() reports POLLHUP once no write end is open in any process; the zero timeout makes this
    // a snapshot.
    pollfd watch = { inhibitors_[index].watched_end, POLLIN, 0 };
    return poll(&watch, 1, 0) == 1 && (watch.revents & POLLHUP);
}

bool FakeLogind::connect(const std::string& address)
{
    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeLogind::onInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("PrepareForShutdown", "b", 0),
        SD_BUS_VTABLE_END
    };
    // The object is in place before the name is taken, so a client that finds the name can call
    // Inhibit at once.
    return openSystemBus(address, &bus_) >= 0 &&
           sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/login1",
                                    "org.freedesktop.login1.Manager", kVtable, this) >= 0 &&
           sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0;
}

void FakeLogind::serve()
{
    while (!stop_)
    {
        // The connection belongs to this thread: the announcement is sent from here.
        if (announce_.exchange(false))
        {
            sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                               "PrepareForShutdown", "b", 1);
            sd_bus_flush(bus_);
        }
        const int processed = sd_bus_process(bus_, nullptr);
        if (processed < 0)
            break;
        // Waits at most 50 ms, so stop_ and announce_ are noticed on a quiet bus too.
        if (processed == 0)
            sd_bus_wait(bus_, 50 * 1000);
    }
}

// static
int FakeLogind::onInhibit(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    FakeLogind* self = static_cast<FakeLogind*>(userdata);
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    int result = sd_bus_message_read(message, "ssss", &what, &who, &why, &mode);
    if (result < 0)
        return result;

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -errno;
    {
        // Recorded before the reply goes out, so a client that has its answer is already in the
        // list.
        std::lock_guard lock(self->lock_);
        self->inhibitors_.push_back({ what, who, why, mode, ends[0] });
    }
    result = sd_bus_reply_method_return(message, "h", ends[1]);
    // The reply holds its own duplicate. Left open, this one would keep POLLHUP from ever showing.
    close(ends[1]);
    return result;
}

} // namespace base::test
