#ifndef HOST_INPUT_INJECTOR_H
#define HOST_INPUT_INJECTOR_H

#include "base/desktop/geometry.h"

namespace proto {
class KeyEvent;
class MouseEvent;
class TextEvent;
} // namespace proto

namespace host {

// Input of remote clients reaching the session's desktop. Created while the desktop agent's
// session is enabled; every call comes from the agent's main thread.
class InputInjector
{
public:
    virtual ~InputInjector() = default;

    // Where the captured screen lies within the virtual screen, and its size (mouse positions
    // arrive in captured-screen pixels).
    virtual void setScreenOffset(const base::Point& offset) = 0;
    virtual void setScreenSize(const base::Size& size) = 0;
    virtual void setBlockInput(bool enable) = 0;
    virtual void injectKeyEvent(const proto::KeyEvent& event) = 0;
    virtual void injectTextEvent(const proto::TextEvent& event) = 0;
    virtual void injectMouseEvent(const proto::MouseEvent& event) = 0;
};

} // namespace host

#endif // HOST_INPUT_INJECTOR_H
