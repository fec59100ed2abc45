#ifndef BASE_WIN_MESSAGE_QUEUE_H
#define BASE_WIN_MESSAGE_QUEUE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Windows-style windows and per-thread message queues over Linux primitives. Every thread gets a
// queue on first use: posted messages in a FIFO, window timers, and registered descriptors whose
// readiness is served while the thread peeks (as sent messages are). A waiting thread sleeps on a
// futex, or polls an eventfd with its descriptors when it has some; timers bound the wait. A window belongs to the thread that created it; its messages are dispatched
// to its procedure there.

namespace base::win {

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

struct WindowHandle;
using HWND = WindowHandle*;

using WindowProc = LRESULT (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ENDSESSION = 0x0016;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr uint32_t USER_TIMER_MINIMUM = 10;
inline constexpr uint32_t USER_TIMER_MAXIMUM = 0x7FFFFFFF;

struct MSG
{
    HWND hwnd = nullptr;
    UINT message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// The lParam of WM_NCCREATE and WM_CREATE points to one.
struct CREATESTRUCT
{
    void* lpCreateParams = nullptr;
};

// Windows. Failures return false/null and set errno.
bool registerWindowClass(const std::u16string& class_name, WindowProc window_proc);
HWND createWindow(const std::u16string& class_name, const std::u16string& title, void* param);
bool destroyWindow(HWND window);
// Returns the previous value (0 is also a valid previous value; errno tells failures apart).
LPARAM setWindowUserData(HWND window, LPARAM value);
LPARAM windowUserData(HWND window);
LRESULT defWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Any thread.
bool postMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
bool postThreadMessage(pid_t thread_id, UINT message, WPARAM wparam, LPARAM lparam);
// Posts to every window of the process; returns how many received it.
size_t broadcastMessage(UINT message, WPARAM wparam, LPARAM lparam);

// The calling thread's queue.
void postQuitMessage(int exit_code);
bool peekMessage(MSG* msg, bool remove);
bool hasReadyDescriptors();
LRESULT dispatchMessage(const MSG& msg);
// Blocks until a message is posted, a timer is due or a registered descriptor is ready.
void waitMessage();
bool setTimer(HWND window, uintptr_t timer_id, uint32_t elapse_ms);
bool killTimer(HWND window, uintptr_t timer_id);
// |on_ready| runs on this thread whenever it peeks while |fd| is readable (level-triggered).
bool watchDescriptor(int fd, std::function<void()> on_ready);
void unwatchDescriptor(int fd);
// Number of queued messages with this number (inspection for tests).
size_t queuedMessageCount(UINT message);

} // namespace base::win

#endif // BASE_WIN_MESSAGE_QUEUE_H
