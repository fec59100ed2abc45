#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_ASIO_H
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_ASIO_H

#include "base/message_loop/message_pump.h"

#include <asio/io_context.hpp>

namespace base {

// Pump of threads that own sockets, pipes and asio timers: waits inside the I/O context, so
// completion handlers run on the loop's thread between tasks.
class MessagePumpForAsio final : public MessagePump
{
public:
    MessagePumpForAsio() = default;
    ~MessagePumpForAsio() override = default;

    void run(Delegate* delegate) override;
    void quit() override;
    void scheduleWork() override;
    void scheduleDelayedWork(TimePoint delayed_work_time) override;

    asio::io_context& ioContext() { return io_context_; }

private:
    bool keep_running_ = true;
    asio::io_context io_context_;
    TimePoint delayed_work_time_ = 0;
};

} // namespace base

#endif // BASE_MESSAGE_LOOP_MESSAGE_PUMP_ASIO_H
