#include "base/desktop/session_end_watcher.h"

#include "base/desktop/x11/x_connection_loss.h"
#include "base/logging.h"

#include <X11/Xlib.h>

#include <csignal>

namespace base {

SessionEndWatcher::SessionEndWatcher(asio::io_context& io_context, std::function<void()> on_quit)
    : signals_(io_context, SIGTERM, SIGINT),
      on_quit_(std::move(on_quit))
{
    x11::endSessionOnConnectionLoss();

    signals_.async_wait([this](const std::error_code& error, int signal_number)
    {
        if (error)
            return;
        LOG(INFO) << "Signal " << signal_number << " received: quitting in order";
        // A second signal while quitting changes nothing.
        signals_.async_wait([](const std::error_code&, int) {});
        if (on_quit_)
            on_quit_();
    });

    display_ = XOpenDisplay(nullptr);
    if (!display_)
    {
        LOG(INFO) << "No X server to watch";
        return;
    }
    connection_ =
        std::make_unique<asio::posix::stream_descriptor>(io_context, ConnectionNumber(display_));
    waitForServer();
}

SessionEndWatcher::~SessionEndWatcher()
{
    std::error_code ignored;
    signals_.cancel(ignored);
    if (connection_)
    {
        connection_->cancel(ignored);
        // The descriptor is Xlib's to close.
        connection_->release();
    }
    if (display_)
        XCloseDisplay(display_);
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

} // namespace base
