#include "base/message_loop/message_pump_win.h"

#include "base/logging.h"

#include <algorithm>

namespace base {

MessagePumpForWin::MessagePumpForWin()
{
    LOG(INFO) << "Ctor";
    message_window_.create([this](win::UINT message, win::WPARAM wparam, win::LPARAM lparam,
                                  win::LRESULT& result) {
        return onMessage(message, wparam, lparam, result);
    });
}

MessagePumpForWin::~MessagePumpForWin()
{
    LOG(INFO) << "Dtor";
}

void MessagePumpForWin::run(Delegate* delegate)
{
    runWithDispatcher(delegate);
}

void MessagePumpForWin::runWithDispatcher(Delegate* delegate)
{
    LOG(INFO) << "Pump with custom dispatcher: " << "NO";

    RunState state{delegate};
    RunState* previous_state = state_;
    state_ = &state;

    doRunLoop();

    state_ = previous_state;
}

void MessagePumpForWin::quit()
{
    if (state_)
        state_->should_quit = true;
}

void MessagePumpForWin::scheduleWork()
{
    if (have_work_.exchange(1) == 1)
        return; // Someone else already posted the wake message.

    if (!win::postMessage(message_window_.hwnd(), kWakeMessage, 0, 0))
        have_work_.store(0);
}

void MessagePumpForWin::scheduleDelayedWork(TimePoint delayed_work_time)
{
    delayed_work_time_ = delayed_work_time;

    // Saturate: a due time far away must not wrap into a short period.
    int64_t delay_ms = 0;
    if (delayed_work_time != 0)
    {
        const TimePoint current = now();
        if (delayed_work_time > current)
            delay_ms = (delayed_work_time - current) / 1000000;
    }
    delay_ms = std::clamp<int64_t>(delay_ms, win::USER_TIMER_MINIMUM, win::USER_TIMER_MAXIMUM);

    win::setTimer(message_window_.hwnd(), timerId(), static_cast<uint32_t>(delay_ms));
}

void MessagePumpForWin::doRunLoop()
{
    LOG(INFO) << "Started";

    for (;;)
    {
        bool more_work_is_plausible = processNextWindowsMessage();
        if (shouldLeaveRun())
            break;

        more_work_is_plausible |= state_->delegate->doWork();
        if (shouldLeaveRun())
            break;

        more_work_is_plausible |= state_->delegate->doDelayedWork(&delayed_work_time_);
        if (more_work_is_plausible && delayed_work_time_ == 0)
            win::killTimer(message_window_.hwnd(), timerId());
        if (shouldLeaveRun())
            break;

        if (more_work_is_plausible)
            continue;

        more_work_is_plausible = state_->delegate->doIdleWork();
        if (shouldLeaveRun())
            break;

        if (!more_work_is_plausible)
            waitForWork();
    }

    LOG(INFO) << "Stopped";
}

bool MessagePumpForWin::shouldLeaveRun()
{
    if (state_->quit_message_received && !state_->should_quit)
    {
        // The quit message overtakes the wake message, so the immediate tasks queued when it was
        // read run first, up to a quit task among them, as they would before a posted quit. A
        // run started inside a task runs none of them (doWork refuses), so it ends at once.
        while (state_->delegate->doWorkBefore(state_->quit_work_mark))
        {
            if (state_->should_quit)
                break;
        }
        state_->should_quit = true;
    }
    return state_->should_quit;
}

bool MessagePumpForWin::processNextWindowsMessage()
{
    const bool sent_messages_in_queue = win::hasReadyDescriptors();

    win::MSG msg;
    if (win::peekMessage(&msg, true))
        return processMessageHelper(msg);

    return sent_messages_in_queue;
}

bool MessagePumpForWin::processMessageHelper(const win::MSG& msg)
{
    if (msg.message == win::WM_QUIT)
    {
        // Ends only the innermost run; the quit stays queued for any outer loop (and for runs
        // started by the tasks still to be served before this one ends).
        if (!state_->quit_message_received)
            state_->quit_work_mark = state_->delegate->workMark();
        state_->quit_message_received = true;
        win::postQuitMessage(static_cast<int>(msg.wParam));
        return false;
    }

    if (msg.message == kWakeMessage && msg.hwnd == message_window_.hwnd())
        return processPumpReplacementMessage();

    win::dispatchMessage(msg);
    return true;
}

bool MessagePumpForWin::processPumpReplacementMessage()
{
    // Serve the next message in the wake message's place, so that a steady stream of tasks
    // does not starve the thread's other messages.
    win::MSG msg;
    const bool have_message = win::peekMessage(&msg, true);

    have_work_.store(0);

    if (!have_message)
        return false;

    scheduleWork();
    return processMessageHelper(msg);
}

void MessagePumpForWin::waitForWork()
{
    win::waitMessage();
}

bool MessagePumpForWin::onMessage(win::UINT message, win::WPARAM wparam, win::LPARAM /* lparam */,
                                  win::LRESULT& /* result */)
{
    if (message == kWakeMessage)
        handleWorkMessage();
    else if (message == win::WM_TIMER && wparam == timerId())
        handleTimerMessage();

    return false;
}

void MessagePumpForWin::handleWorkMessage()
{
    // Reached only when another message loop of the thread dispatched the wake message.
    if (!state_)
    {
        have_work_.store(0);
        return;
    }

    processPumpReplacementMessage();

    if (state_->delegate->doWork())
        scheduleWork();
}

void MessagePumpForWin::handleTimerMessage()
{
    win::killTimer(message_window_.hwnd(), timerId());

    if (!state_)
        return;

    state_->delegate->doDelayedWork(&delayed_work_time_);
    if (delayed_work_time_ != 0)
        scheduleDelayedWork(delayed_work_time_);
}

} // namespace base
