/*
 * Watches for three ends of a desktop session: SIGTERM or SIGINT, the loss of the X server, and a
 * shutdown announced by the login manager over the system bus. The constructor arms an
 * asynchronous wait for each one it can reach, and the handlers for the X connection and the bus
 * arm their next wait themselves. Xlib and sd-bus own the two watched descriptors, so the
 * destructor takes them away from asio before those libraries close them. While the inhibitor
 * descriptor is open, the login manager holds a shutdown back, which gives on_shutdown_ time to
 * finish.
 */
#include "base/desktop/session_end_watcher.h"

#include "base/desktop/x11/x_connection_loss.h"
#include "base/logging.h"
#include "base/system_bus.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <csignal>

namespace base {

namespace {

constexpr char kLogindService[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";

} // namespace

SessionEndWatcher::SessionEndWatcher(asio::io_context& io_context, std::function<void()> on_quit,
                                     std::function<void()> on_shutdown)
    : signals_(std::make_unique<asio::signal_set>(io_context, SIGTERM, SIGINT)),
      on_quit_(std::move(on_quit)),
      on_shutdown_(std::move(on_shutdown))
{
    x11::endSessionOnConnectionLoss();

    signals_->async_wait([this](const std::error_code& error, int signal_number)
    {
        // A wait cut short by cancel() comes back with an error, possibly after the watcher is
        // gone, so no member may be touched on this path.
        if (error)
            return;
        LOG(INFO) << "Signal " << signal_number << " received: quitting in order";
        // A second signal while quitting changes nothing.
        quitting_ = true;
        signals_->async_wait([](const std::error_code&, int) {});
        if (on_quit_)
            on_quit_();
    });

    display_ = XOpenDisplay(nullptr);
    if (display_)
    {
        connection_ = std::make_unique<asio::posix::stream_descriptor>(io_context,
                                                                       ConnectionNumber(display_));
        waitForServer();
    }
    else
    {
        LOG(INFO) << "No X server to watch";
    }

    watchShutdown(io_context);
}

SessionEndWatcher::~SessionEndWatcher()
{
    std::error_code ignored;
    signals_->cancel(ignored);
    // Gone with the watcher, asio puts the default (ending) handling back.
    signals_.reset();
    if (quitting_)
    {
        // This has to follow signals_.reset(), which restores the default handling. With that in
        // force, a second signal would end the process in the middle of the remaining teardown.
        signal(SIGTERM, SIG_IGN);
        signal(SIGINT, SIG_IGN);
    }
    if (connection_)
    {
        connection_->cancel(ignored);
        // The descriptor is Xlib's to close.
        connection_->release();
    }
    if (display_)
        XCloseDisplay(display_);

    if (system_bus_descriptor_)
    {
        system_bus_descriptor_->cancel(ignored);
        system_bus_descriptor_->release();
    }
    // Null when no bus was opened or the match failed, which sd-bus accepts. The match carries a
    // raw pointer to this object, so the bus must not outlive it.
    sd_bus_flush_close_unref(system_bus_);
    if (inhibitor_ >= 0)
        close(inhibitor_);
}

void SessionEndWatcher::waitForServer()
{
    connection_->async_wait(asio::posix::stream_descriptor::wait_read,
                            [this](const std::error_code& error)
    {
        if (error)
            return;
        // The connection asks for no events: what comes is the server's end (read as a lost
        // connection, which does not return) or a notice to every client, dropped.
        while (XPending(display_))
        {
            XEvent event;
            XNextEvent(display_, &event);
        }
        waitForServer();
    });
}

void SessionEndWatcher::watchShutdown(asio::io_context& io_context)
{
    if (openSystemBus(std::string(), &system_bus_) < 0)
    {
        LOG(INFO) << "No system bus: a shutdown is not announced to the agent";
        system_bus_ = nullptr;
        return;
    }
    if (sd_bus_match_signal(system_bus_, nullptr, kLogindService, kLogindPath, kLogindManager,
                            "PrepareForShutdown", &SessionEndWatcher::onPrepareForShutdown,
                            this) < 0)
    {
        LOG(WARNING) << "A shutdown is not announced to the agent: no match on the system bus";
        system_bus_ = sd_bus_flush_close_unref(system_bus_);
        return;
    }
    // Taken only once the match stands: without the signal nothing would run to let the inhibitor
    // go, and a shutdown would be held up for nothing.
    takeInhibitor();

    system_bus_descriptor_ =
        std::make_unique<asio::posix::stream_descriptor>(io_context, sd_bus_get_fd(system_bus_));
    // Runs once before any wait, because the blocking calls above may have read messages into
    // sd-bus's own queue, and those no longer make the descriptor readable.
    serveSystemBus();
}

void SessionEndWatcher::takeInhibitor()
{
    // A "called off" signal can come while the inhibitor is still held; taking another would
    // overwrite the descriptor and leak it.
    if (inhibitor_ >= 0)
        return;

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int fd = -1;
    if (sd_bus_call_method(system_bus_, kLogindService, kLogindPath, kLogindManager, "Inhibit",
                           &error, &reply, "ssss", "shutdown", "Ravlin",
                           "Putting the desktop's own settings back", "delay") >= 0 &&
        sd_bus_message_read(reply, "h", &fd) >= 0)
    {
        // The reply owns its descriptor.
        inhibitor_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    else
    {
        LOG(INFO) << "The login manager does not wait for the agent at a shutdown: "
                  << (error.message ? error.message : "no answer");
    }
    // Drops the reply together with its own descriptor; the duplicate in inhibitor_ keeps the
    // delay alive.
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
}

void SessionEndWatcher::serveSystemBus()
{
    int processed = 0;
    while ((processed = sd_bus_process(system_bus_, nullptr)) > 0)
        continue;
    // No new wait after a failure, since a broken connection could stay readable and call this
    // again without end.
    if (processed < 0)
    {
        LOG(WARNING) << "The system bus connection ended: a shutdown is not announced any more";
        return;
    }

    system_bus_descriptor_->async_wait(asio::posix::stream_descriptor::wait_read,
                                       [this](const std::error_code& error)
    {
        if (!error)
            serveSystemBus();
    });
}

// static
int SessionEndWatcher::onPrepareForShutdown(sd_bus_message* message, void* userdata,
                                            sd_bus_error* /* error */)
{
    SessionEndWatcher* self = static_cast<SessionEndWatcher*>(userdata);
    // sd-bus stores a D-Bus boolean as an int, so a bool here would be written past its end.
    int starting = 0;
    if (sd_bus_message_read(message, "b", &starting) < 0)
        return 0;

    if (!starting)
    {
        // Called off: the next one is waited for again.
        self->takeInhibitor();
        return 0;
    }

    LOG(INFO) << "The system is shutting down: putting the desktop back first";
    if (self->on_shutdown_)
        self->on_shutdown_();
    if (self->inhibitor_ >= 0)
    {
        // Closing the descriptor is what lets the shutdown go on, so it comes after on_shutdown_
        // has returned. The -1 lets takeInhibitor() take a new one and keeps the destructor from
        // closing this number again.
        close(self->inhibitor_);
        self->inhibitor_ = -1;
    }
    return 0;
}

} // namespace base
