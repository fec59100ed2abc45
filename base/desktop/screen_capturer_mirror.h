#ifndef BASE_DESKTOP_SCREEN_CAPTURER_MIRROR_H
#define BASE_DESKTOP_SCREEN_CAPTURER_MIRROR_H

#include "base/desktop/region.h"
#include "base/desktop/screen_capturer.h"

#include <memory>
#include <string>

namespace base {

class Frame;
class MirrorDriverPlatform;
class MirrorHelper;
class MouseCursor;

// Captures through a mirror display driver: copies only the rectangles the driver reports in its
// ring of change records from the screen buffer it draws into. Lives on the capture thread.
class ScreenCapturerMirror final : public ScreenCapturer
{
public:
    // |platform| null means this machine's, which has no mirror drivers.
    explicit ScreenCapturerMirror(MirrorDriverPlatform* platform = nullptr);
    ~ScreenCapturerMirror() final;

    bool isSupported();

    int screenCount() final;
    bool screenList(ScreenList* screens) final;
    bool selectScreen(ScreenId screen_id) final;
    ScreenId currentScreen() const final { return current_screen_id_; }
    const Frame* captureFrame(Error* error) final;
    const MouseCursor* captureCursor() final;
    Point cursorPosition() final;
    void reset() final;

private:
    Error prepareCaptureResources();
    void updateExcludeRegion();

    MirrorDriverPlatform* const platform_;
    std::unique_ptr<MirrorHelper> helper_;
    std::unique_ptr<Frame> frame_;
    bool frame_is_new_ = false;
    ScreenId current_screen_id_ = kFullDesktopScreenId;
    std::string current_device_key_;
    Rect desktop_rect_;
    Region exclude_region_;

    std::unique_ptr<MouseCursor> mouse_cursor_;
    unsigned long cursor_serial_ = 0;
    Point cursor_position_;
    bool prev_cursor_valid_ = false;
    unsigned long prev_cursor_serial_ = 0;
};

} // namespace base

#endif // BASE_DESKTOP_SCREEN_CAPTURER_MIRROR_H
