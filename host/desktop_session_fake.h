#ifndef HOST_DESKTOP_SESSION_FAKE_H
#define HOST_DESKTOP_SESSION_FAKE_H

#include "base/memory/local_memory.h"
#include "host/desktop_session.h"

#include <memory>

namespace base {
class TaskRunner;
} // namespace base

namespace host {

// The test picture shown while a lost agent is replaced: a black 800 x 600 frame, delivered once
// a second while enabled. Input, configuration and screen selection are ignored.
class DesktopSessionFake final : public DesktopSession
{
public:
    DesktopSessionFake(std::shared_ptr<base::TaskRunner> task_runner, Delegate* delegate);
    ~DesktopSessionFake() final;

    DesktopSessionFake(const DesktopSessionFake&) = delete;
    DesktopSessionFake& operator=(const DesktopSessionFake&) = delete;

    // DesktopSession implementation.
    void start() final;
    void stop() final;
    void control(Control action) final;
    void configure(const Config& config) final;
    void selectScreen(const proto::Screen& screen) final;
    void captureScreen() final;
    void repeatCapture() final;
    void injectKeyEvent(const proto::KeyEvent& event) final;
    void injectTextEvent(const proto::TextEvent& event) final;
    void injectMouseEvent(const proto::MouseEvent& event) final;
    void injectClipboardEvent(const proto::ClipboardEvent& event) final;

    class FrameGenerator;

private:
    base::local_shared_ptr<FrameGenerator> generator_;
    Delegate* delegate_;
};

} // namespace host

#endif // HOST_DESKTOP_SESSION_FAKE_H
