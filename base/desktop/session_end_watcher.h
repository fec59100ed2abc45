#ifndef BASE_DESKTOP_SESSION_END_WATCHER_H
#define BASE_DESKTOP_SESSION_END_WATCHER_H

// The standard library's headers come before asio's: asio chooses how it allocates from the
// library's configuration, and every file must see the same choice.
#include <functional>
#include <memory>

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/signal_set.hpp>

#include <systemd/sd-bus.h>

typedef struct _XDisplay Display;

namespace base {

// The ends of the desktop session that a desktop agent learns of besides its own channel.
// SIGTERM and SIGINT (a stop of the service or of the system, an operator's Ctrl+C) are an
// orderly quit: |on_quit| runs once, on the thread that runs |io_context|, and is to put the
// desktop back before it ends the loop. A shutdown or reboot that the login manager announces
// waits (a delay inhibitor) until |on_shutdown| has run there and put the desktop back. A lost
// connection to the X server ends the process after the desktop's settings stores have their
// values back (x11::endSessionOnConnectionLoss()); a connection of the watcher's own notices the
// server's end at once, also while nothing else asks the server anything.
class SessionEndWatcher
{
public:
    SessionEndWatcher(asio::io_context& io_context, std::function<void()> on_quit,
                      std::function<void()> on_shutdown);
    ~SessionEndWatcher();

    SessionEndWatcher(const SessionEndWatcher&) = delete;
    SessionEndWatcher& operator=(const SessionEndWatcher&) = delete;

private:
    void waitForServer();
    void watchShutdown(asio::io_context& io_context);
    void takeInhibitor();
    void serveSystemBus();
    static int onPrepareForShutdown(sd_bus_message* message, void* userdata, sd_bus_error* error);

    std::unique_ptr<asio::signal_set> signals_;
    std::function<void()> on_quit_;
    bool quitting_ = false;
    std::function<void()> on_shutdown_;

    Display* display_ = nullptr;
    std::unique_ptr<asio::posix::stream_descriptor> connection_;

    sd_bus* system_bus_ = nullptr;
    std::unique_ptr<asio::posix::stream_descriptor> system_bus_descriptor_;
    int inhibitor_ = -1;
};

} // namespace base

#endif // BASE_DESKTOP_SESSION_END_WATCHER_H
