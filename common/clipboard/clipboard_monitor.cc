/*
 * Runs the platform clipboard on a thread of its own and carries events between it and the owner's
 * thread. Injected text and clearing are posted to the clipboard's thread, while local changes are
 * posted back to the caller's task runner for the delegate. Before start() both requests are
 * ignored.
 */
#include "common/clipboard/clipboard_monitor.h"

#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "common/clipboard/clipboard_win.h"

namespace common {

ClipboardMonitor::ClipboardMonitor() = default;

ClipboardMonitor::~ClipboardMonitor()
{
    // Stopped first, because tasks and callbacks on that thread use the members reset below.
    thread_.stop();
    alive_.reset();
    clipboard_.reset();
    self_task_runner_.reset();
    caller_task_runner_.reset();
}

void ClipboardMonitor::start(std::shared_ptr<base::TaskRunner> caller_task_runner,
                             Clipboard::Delegate* delegate)
{
    // Set before the thread starts, since its callbacks read both members.
    caller_task_runner_ = std::move(caller_task_runner);
    delegate_ = delegate;
    DCHECK(caller_task_runner_);

    thread_.start(base::MessageLoop::TYPE_WIN, this);
}

void ClipboardMonitor::injectClipboardEvent(const proto::ClipboardEvent& event)
{
    if (!self_task_runner_)
        return;

    if (!self_task_runner_->belongsToCurrentThread())
    {
        // The event is captured by value: the caller's reference may be gone by the time the task
        // runs.
        self_task_runner_->postTask([this, event]() { injectClipboardEvent(event); });
        return;
    }

    if (clipboard_)
        clipboard_->injectClipboardEvent(event);
}

void ClipboardMonitor::clearClipboard()
{
    if (!self_task_runner_)
        return;

    if (!self_task_runner_->belongsToCurrentThread())
    {
        self_task_runner_->postTask([this]() { clearClipboard(); });
        return;
    }

    // Goes past injectClipboardEvent(), so the texts remembered for the echo rule stay unchanged.
    if (clipboard_)
        clipboard_->setData(std::string());
}

void ClipboardMonitor::forgetSentText()
{
    // The clipboard is made before start() returns and goes only as the owner destroys the
    // monitor, so the owner's thread reaches it safely.
    if (clipboard_)
        clipboard_->forgetSentText();
}

void ClipboardMonitor::onBeforeThreadRunning()
{
    self_task_runner_ = base::MessageLoop::current()->taskRunner();

    clipboard_ = std::make_unique<ClipboardWin>();
    clipboard_->start(this);
}

void ClipboardMonitor::onAfterThreadRunning()
{
    // Destroyed here because a Clipboard must end on the thread that created it.
    clipboard_.reset();
}

void ClipboardMonitor::onClipboardEvent(const proto::ClipboardEvent& event)
{
    if (!caller_task_runner_->belongsToCurrentThread())
    {
        // Guards the raw this: once the destructor has reset alive_, a task still queued does
        // nothing. This relies on the monitor being destroyed on the caller's thread.
        std::weak_ptr<bool> alive = alive_;
        caller_task_runner_->postTask([this, alive, event]() {
            if (alive.lock())
                onClipboardEvent(event);
        });
        return;
    }

    if (delegate_)
        delegate_->onClipboardEvent(event);
}

} // namespace common
