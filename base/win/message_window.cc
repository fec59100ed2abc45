/*
 * Ties a window to a C++ object and passes the window's messages to that object's callback.
 * create() registers the shared class if needed and sends |this| along as the creation parameter;
 * windowProc() stores it as the window's user data and finds the object through it afterwards. The
 * object must be destroyed on the thread that created the window, because destroyWindow() refuses
 * others.
 */
#include "base/win/message_window.h"

#include "base/logging.h"

#include <atomic>
#include <cerrno>
#include <mutex>

namespace base::win {

namespace {

const char16_t kWindowClass[] = u"Orvel_MessageWindowClass";
const char16_t kWindowTitle[] = u"Orvel_MessageWindow";

std::mutex g_class_lock;
bool g_class_registered = false;

} // namespace

MessageWindow::~MessageWindow()
{
    if (hwnd_)
    {
        destroyWindow(hwnd_);
        hwnd_ = nullptr;
    }
}

// static
bool MessageWindow::registerWindowClass()
{
    std::lock_guard lock(g_class_lock);
    if (g_class_registered)
        return true;

    if (!base::win::registerWindowClass(kWindowClass, &MessageWindow::windowProc))
    {
        PLOG(ERROR) << "RegisterClassExW failed";
        return false;
    }

    g_class_registered = true;
    return true;
}

bool MessageWindow::create(MessageCallback message_callback)
{
    // Stored first because WM_CREATE reaches the callback from inside createWindow().
    message_callback_ = std::move(message_callback);

    if (!registerWindowClass())
        return false;

    HWND window = createWindow(kWindowClass, kWindowTitle, this);
    if (!window)
    {
        PLOG(ERROR) << "CreateWindowW failed";
        return false;
    }

    hwnd_ = window;
    return true;
}

// static
LRESULT MessageWindow::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Still null during WM_NCCREATE, which therefore gets the default handling.
    auto* self = reinterpret_cast<MessageWindow*>(windowUserData(window));

    switch (message)
    {
        case WM_CREATE:
        {
            auto* create = reinterpret_cast<CREATESTRUCT*>(lparam);
            self = static_cast<MessageWindow*>(create->lpCreateParams);
            // Set here so that the callback can use the handle during WM_CREATE, before create()
            // has it.
            self->hwnd_ = window;

            errno = 0;
            LPARAM result = setWindowUserData(window, reinterpret_cast<LPARAM>(self));
            CHECK(result != 0 || errno == 0);
        }
        break;

        case WM_DESTROY:
        {
            errno = 0;
            // |self| was read above, so the callback still receives WM_DESTROY.
            LPARAM result = setWindowUserData(window, 0);
            CHECK(result != 0 || errno == 0);
        }
        break;

        default:
            break;
    }

    if (self && self->message_callback_)
    {
        LRESULT result = 0;
        if (self->message_callback_(message, wparam, lparam, result))
            return result;
    }

    return defWindowProc(window, message, wparam, lparam);
}

} // namespace base::win
