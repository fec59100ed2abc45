#ifndef BASE_WIN_DESKTOP_H
#define BASE_WIN_DESKTOP_H

#include <cstddef>
#include <string>

namespace base {

// A desktop is the X display of a session. The input desktop is the display of the session that
// owns the local screen and keyboard; a thread's desktop is the display it was assigned (by
// default the process's $DISPLAY). X has no secure desktop to switch to, so assigning a desktop to
// a thread only records which display the thread serves.
class Desktop
{
public:
    Desktop() = default;
    Desktop(Desktop&& other) noexcept;
    Desktop& operator=(Desktop&& other) noexcept;
    ~Desktop();

    static Desktop inputDesktop();
    static Desktop threadDesktop();

    bool isValid() const { return !display_.empty(); }

    // The display name with its terminating zero into |buffer| of |length| bytes; false when the
    // object holds no desktop or the name does not fit.
    bool name(char* buffer, size_t length) const;
    // Both names readable into 256 bytes and equal.
    bool isSame(const Desktop& other) const;
    bool setThreadDesktop() const;
    void close();

private:
    Desktop(std::string display, bool own);

    std::string display_;
    bool own_ = false;
};

} // namespace base

#endif // BASE_WIN_DESKTOP_H
