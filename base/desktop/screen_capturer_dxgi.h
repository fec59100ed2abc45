#ifndef BASE_DESKTOP_SCREEN_CAPTURER_DXGI_H
#define BASE_DESKTOP_SCREEN_CAPTURER_DXGI_H

#include "base/desktop/screen_capturer.h"
#include "base/memory/local_memory.h"

#include <memory>
#include <string>
#include <vector>

namespace base {

class DxgiCursor;
class DxgiDuplicatorController;
class DxgiFrame;

// The duplication capturer: the changed rectangles come from the server's damage reports, and
// only those are read. Thin over its controller: the screen list in output order, the choice of
// desktop or screen, and the translation of the controller's results.
class ScreenCapturerDxgi final : public ScreenCapturer
{
public:
    ScreenCapturerDxgi();
    ~ScreenCapturerDxgi() final;

    // Whether the controller initialises (the wrapper keeps the capturer only then).
    bool isSupported();

    int screenCount() final;
    bool screenList(ScreenList* screens) final;
    bool selectScreen(ScreenId screen_id) final;
    ScreenId currentScreen() const final { return current_screen_id_; }
    const Frame* captureFrame(Error* error) final;
    const MouseCursor* captureCursor() final;
    Point cursorPosition() final;
    void reset() final;

    // Test seam.
    DxgiDuplicatorController* controller() const { return controller_.get(); }

private:
    struct ScreenRect
    {
        Rect rect;
        Point dpi;
    };

    local_shared_ptr<DxgiDuplicatorController> controller_;
    ScreenId current_screen_id_ = kFullDesktopScreenId;
    // The selected monitor's name: its place among the outputs changes with the server's order.
    std::string current_device_name_;
    int queue_current_ = 0;
    std::unique_ptr<DxgiFrame> queue_[2];
    std::unique_ptr<DxgiCursor> cursor_;
    std::vector<ScreenRect> screen_rects_;
};

} // namespace base

#endif // BASE_DESKTOP_SCREEN_CAPTURER_DXGI_H
