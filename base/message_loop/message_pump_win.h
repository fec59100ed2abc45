#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_WIN_H
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_WIN_H

#include "base/message_loop/message_pump.h"
#include "base/win/message_window.h"

#include <atomic>

namespace base {

// Pump of threads that own windows: serves the thread's message queue (posted messages, window
// timers, registered descriptors) between tasks. A wake-up is one message to the pump's own
// window; delayed work arrives through a window timer. Runs nest: a quit ends the innermost one.
class MessagePumpForWin final : public MessagePump
{
public:
    static constexpr win::UINT kWakeMessage = win::WM_USER + 1;

    MessagePumpForWin();
    ~MessagePumpForWin() override;

    void run(Delegate* delegate) override;
    void quit() override;
    void scheduleWork() override;
    void scheduleDelayedWork(TimePoint delayed_work_time) override;

    void runWithDispatcher(Delegate* delegate);

private:
    struct RunState
    {
        Delegate* delegate;
        bool should_quit = false;
        // A quit message was read; the run ends once the tasks queued at that moment have run
        // (those posted before |quit_work_mark|), never the ones they keep posting.
        bool quit_message_received = false;
        uint64_t quit_work_mark = 0;
    };

    void doRunLoop();
    bool shouldLeaveRun();
    bool processNextWindowsMessage();
    bool processMessageHelper(const win::MSG& msg);
    bool processPumpReplacementMessage();
    void waitForWork();
    bool onMessage(win::UINT message, win::WPARAM wparam, win::LPARAM lparam,
                   win::LRESULT& result);
    void handleWorkMessage();
    void handleTimerMessage();
    uintptr_t timerId() const { return reinterpret_cast<uintptr_t>(this); }

    win::MessageWindow message_window_;
    TimePoint delayed_work_time_ = 0;
    std::atomic<int32_t> have_work_{0};
    RunState* state_ = nullptr;
};

} // namespace base

#endif // BASE_MESSAGE_LOOP_MESSAGE_PUMP_WIN_H
