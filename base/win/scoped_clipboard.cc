#include "base/win/scoped_clipboard.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace base::win {

namespace {

constexpr int kMaxAttempts = 5;
constexpr std::chrono::milliseconds kRetryDelay{5};

// The process-wide "open clipboard". A plain flag under a mutex rather than a held mutex, so that
// a failed attempt never blocks and closing is allowed from the holder only through its object.
std::mutex g_clipboard_lock;
bool g_clipboard_open = false;

bool openClipboard()
{
    std::lock_guard lock(g_clipboard_lock);
    if (g_clipboard_open)
        return false;
    g_clipboard_open = true;
    return true;
}

void closeClipboard()
{
    std::lock_guard lock(g_clipboard_lock);
    g_clipboard_open = false;
}

} // namespace

ScopedClipboard::~ScopedClipboard()
{
    if (opened_)
        closeClipboard();
}

bool ScopedClipboard::init(WindowHandle /* owner */)
{
    if (opened_)
        return true;

    for (int attempt = 0; attempt < kMaxAttempts; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for(kRetryDelay);

        if (openClipboard())
        {
            opened_ = true;
            return true;
        }
    }

    return false;
}

} // namespace base::win
