#ifndef BASE_DESKTOP_SCREEN_CAPTURER_WRAPPER_H
#define BASE_DESKTOP_SCREEN_CAPTURER_WRAPPER_H

#include "base/desktop/screen_capturer.h"

#include <memory>

namespace base {

class DesktopEnvironment;
class DesktopResizer;
class Frame;
class MouseCursor;
class PowerSaveBlocker;
class SharedMemoryFactory;

namespace x11 {
class XDisplay;
} // namespace x11

// The one object through which the desktop agent captures: chooses the capturer and falls back
// after repeated permanent errors (or long runs of temporary ones), follows the number of screens, samples the cursor, reports
// the screens with their resolutions, and owns what lives exactly as long as capture runs (power
// request, appearance changes, resolution changer). Created, used and destroyed on the capture
// thread; the delegate is called synchronously there.
class ScreenCapturerWrapper
{
public:
    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        virtual void onScreenListChanged(const ScreenCapturer::ScreenList& list,
                                         ScreenCapturer::ScreenId current) = 0;
        virtual void onScreenCaptured(const Frame* frame, const MouseCursor* mouse_cursor) = 0;
        virtual void onCursorPositionChanged(const Point& position) = 0;
    };

    // Makes the capturers the wrapper chooses among. A capturer that cannot run here is null.
    class CapturerFactory
    {
    public:
        virtual ~CapturerFactory() = default;

        // Whether the display can serve the duplication capturer at all (X DAMAGE).
        virtual bool isDuplicationSupported() = 0;
        // A duplication capturer whose controller has initialised.
        virtual std::unique_ptr<ScreenCapturer> createDxgi() = 0;
        // A mirror-driver capturer that reports itself supported.
        virtual std::unique_ptr<ScreenCapturer> createMirror() = 0;
        virtual std::unique_ptr<ScreenCapturer> createGdi() = 0;
    };

    ScreenCapturerWrapper(ScreenCapturer::Type preferred_type, Delegate* delegate,
                          std::unique_ptr<CapturerFactory> factory = nullptr);
    ~ScreenCapturerWrapper();

    ScreenCapturerWrapper(const ScreenCapturerWrapper&) = delete;
    ScreenCapturerWrapper& operator=(const ScreenCapturerWrapper&) = delete;

    void selectScreen(ScreenCapturer::ScreenId screen_id, const Size& resolution);
    void captureFrame();
    void setSharedMemoryFactory(SharedMemoryFactory* shared_memory_factory);
    void enableCursorPosition(bool enable) { enable_cursor_position_ = enable; }

    // Where the capturer learns of every change from the server (the duplication capturer's
    // damage reports), the descriptor of the capture connection, which turns readable when
    // something comes for it; -1 where the screen must be looked at every interval: other
    // capturers, after a capture that failed, and while the cursor's position is reported (the
    // server tells nothing of pointer moves).
    int changeDescriptor() const;
    // Whether a capture is due: always where changeDescriptor() is -1; elsewhere only when the
    // server sent an event since the last capture read the connection. The log tells which of
    // the two ways capture goes, and why, whenever that changes.
    bool changePending();

    DesktopEnvironment* desktopEnvironment() const { return environment_.get(); }
    ScreenCapturer* screenCapturer() const { return screen_capturer_.get(); }

    // The capturers of this platform: the full-frame one always; the others where built.
    static std::unique_ptr<CapturerFactory> createDefaultCapturerFactory();

private:
    void selectCapturer();
    ScreenCapturer::ScreenId defaultScreen();
    bool isSelectedScreenGone();
    void switchToInputDesktop();
    void logCaptureWay(bool waits);

    SharedMemoryFactory* shared_memory_factory_ = nullptr;
    const ScreenCapturer::Type preferred_type_;
    Delegate* const delegate_;
    std::unique_ptr<CapturerFactory> factory_;

    int last_screen_count_ = 0;
    int permanent_error_count_ = 0;
    int temporary_error_count_ = 0;
    ScreenCapturer::ScreenId last_screen_id_ = ScreenCapturer::kInvalidScreenId;
    Point last_cursor_pos_;
    bool enable_cursor_position_ = false;
    int capture_counter_ = 0;
    bool last_capture_failed_ = false;
    const char* logged_way_ = nullptr;

    std::shared_ptr<x11::XDisplay> display_;
    std::unique_ptr<PowerSaveBlocker> power_save_blocker_;
    std::unique_ptr<DesktopEnvironment> environment_;
    std::unique_ptr<DesktopResizer> resizer_;
    std::unique_ptr<ScreenCapturer> screen_capturer_;
};

} // namespace base

#endif // BASE_DESKTOP_SCREEN_CAPTURER_WRAPPER_H
