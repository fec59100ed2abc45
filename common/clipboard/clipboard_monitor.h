#ifndef COMMON_CLIPBOARD_CLIPBOARD_MONITOR_H
#define COMMON_CLIPBOARD_CLIPBOARD_MONITOR_H

#include "base/threading/thread.h"
#include "common/clipboard/clipboard.h"

#include <memory>

namespace base {
class TaskRunner;
} // namespace base

namespace common {

// Shares clipboard text with the peer: watches the local clipboard on a thread of its own and
// reports each local change to the owner's delegate on the owner's thread; text from the peer
// goes onto the local clipboard. The owner creates, starts and destroys it on its own thread;
// injectClipboardEvent() and clearClipboard() may be called from any thread.
//
//   monitor->start(task_runner, delegate);        // delegate->onClipboardEvent(...) on that runner
//   monitor->injectClipboardEvent(event_from_peer);
//   monitor->forgetSentText();                     // e.g. when another peer joins
//   monitor->clearClipboard();                     // e.g. when the session ends
class ClipboardMonitor final
    : public base::Thread::Delegate
    , public Clipboard::Delegate
{
public:
    ClipboardMonitor();
    ~ClipboardMonitor() final;

    void start(std::shared_ptr<base::TaskRunner> caller_task_runner,
               Clipboard::Delegate* delegate);

    void injectClipboardEvent(const proto::ClipboardEvent& event);
    void clearClipboard();
    // Clipboard::forgetSentText(), at once; on the owner's thread.
    void forgetSentText();

protected:
    // base::Thread::Delegate, on the monitor's thread.
    void onBeforeThreadRunning() final;
    void onAfterThreadRunning() final;

    // Clipboard::Delegate.
    void onClipboardEvent(const proto::ClipboardEvent& event) final;

private:
    Clipboard::Delegate* delegate_ = nullptr;
    base::Thread thread_;
    std::shared_ptr<base::TaskRunner> caller_task_runner_;
    std::shared_ptr<base::TaskRunner> self_task_runner_;
    std::unique_ptr<Clipboard> clipboard_;
    // Hops to the owner's thread hold it weakly: one still queued when the monitor dies is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    ClipboardMonitor(const ClipboardMonitor&) = delete;
    ClipboardMonitor& operator=(const ClipboardMonitor&) = delete;
};

} // namespace common

#endif // COMMON_CLIPBOARD_CLIPBOARD_MONITOR_H
