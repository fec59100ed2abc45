#ifndef BASE_DESKTOP_SCREEN_CAPTURER_GDI_H
#define BASE_DESKTOP_SCREEN_CAPTURER_GDI_H

#include "base/desktop/screen_capturer.h"

#include <memory>
#include <string>

namespace base {

class Differ;
class FrameDib;
class MouseCursor;

namespace x11 {
class XDisplay;
class XServerPixelBuffer;
} // namespace x11

// The capturer of last resort: reads the whole screen (or one screen's rectangle) into one of two
// alternating frames and finds the changed area with the differ. Works wherever an X display can
// be opened; its capture never fails permanently. Lives on the capture thread.
class ScreenCapturerGdi final : public ScreenCapturer
{
public:
    ScreenCapturerGdi();
    ~ScreenCapturerGdi() final;

    int screenCount() final;
    bool screenList(ScreenList* screens) final;
    bool selectScreen(ScreenId screen_id) final;
    ScreenId currentScreen() const final { return current_screen_id_; }
    const Frame* captureFrame(Error* error) final;
    const MouseCursor* captureCursor() final;
    Point cursorPosition() final;
    void reset() final;

    // Test and benchmark seam: read pixels with XGetImage even where MIT-SHM works.
    void disableShmForTesting() { shm_disabled_for_testing_ = true; }
    // Whether the frames are written by the server through MIT-SHM (after a capture).
    bool isShmUsed() const;

private:
    bool prepareCaptureResources();
    const Frame* captureImage();

    ScreenId current_screen_id_ = kFullDesktopScreenId;
    std::string current_device_key_;
    Rect desktop_rect_;
    Rect screen_rect_;
    std::unique_ptr<Differ> differ_;

    std::shared_ptr<x11::XDisplay> display_;
    std::unique_ptr<x11::XServerPixelBuffer> pixel_buffer_;
    bool shm_disabled_for_testing_ = false;

    int queue_index_ = 0;
    std::unique_ptr<FrameDib> queue_[2];

    std::unique_ptr<MouseCursor> mouse_cursor_;

    struct CursorInfo
    {
        bool valid = false;
        unsigned long serial = 0;
        Point position;
    };
    CursorInfo cursor_info_;
    CursorInfo prev_cursor_info_;
};

} // namespace base

#endif // BASE_DESKTOP_SCREEN_CAPTURER_GDI_H
