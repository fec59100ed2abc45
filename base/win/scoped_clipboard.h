#ifndef BASE_WIN_SCOPED_CLIPBOARD_H
#define BASE_WIN_SCOPED_CLIPBOARD_H

namespace base::win {

// Holds the clipboard open for the time of one clipboard operation. X11 has no open/close of its
// own, so "open" is a process-wide lock that one object at a time holds; another holder makes
// init() retry briefly and then fail. Used and destroyed on one thread.
class ScopedClipboard
{
public:
    // X window that will own the clipboard (0 for none).
    using WindowHandle = unsigned long;

    ScopedClipboard() = default;
    ~ScopedClipboard();

    // True when the clipboard is open for this object (also when it was open already).
    bool init(WindowHandle owner);

private:
    bool opened_ = false;

    ScopedClipboard(const ScopedClipboard&) = delete;
    ScopedClipboard& operator=(const ScopedClipboard&) = delete;
};

} // namespace base::win

#endif // BASE_WIN_SCOPED_CLIPBOARD_H
