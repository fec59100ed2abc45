#ifndef BASE_DESKTOP_DESKTOP_RESIZER_WIN_H
#define BASE_DESKTOP_DESKTOP_RESIZER_WIN_H

#include "base/desktop/desktop_resizer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace base {

namespace x11 {
class XDisplay;
} // namespace x11

// Resolutions of the screens (RandR monitors) through their output's modes. The mode tables are
// read once; every screen the resizer changed goes back to the resolution it had at creation when
// the resizer is destroyed, and the root window to its size then (screens it never changed are
// not touched). Where an output offers only its current mode (virtual displays), common sizes that
// fit the server's screen-size range are offered too and their modes are added on demand, then
// removed again on restore. Lives on the capture thread.
class DesktopResizerWin final : public DesktopResizer
{
public:
    // X resource ids (RandR outputs and modes); the header stays free of Xlib's macros.
    using XId = unsigned long;

    DesktopResizerWin();
    ~DesktopResizerWin() final;

    std::vector<Size> supportedResolutions(ScreenCapturer::ScreenId screen_id) final;
    bool setResolution(ScreenCapturer::ScreenId screen_id, const Size& resolution) final;
    void restoreResolution(ScreenCapturer::ScreenId screen_id) final;
    void restoreResolutions() final;

    // A display mode as the best-mode choice sees it.
    struct Mode
    {
        static constexpr uint32_t kAllFields = 0x1F;

        Size size;
        int bits_per_pixel = 0;
        int frequency = 0;   // Hz, 0 when unknown.
        int orientation = 0; // RandR rotation.
        uint32_t fields = kAllFields;
        XId id = 0;       // 0: to be added to the output when chosen.
    };

    class Screen
    {
    public:
        // For each size keep the mode with the current orientation, then the current frequency,
        // else the one offered last.
        void updateBestModeForResolution(const Mode& current_mode, const Mode& candidate_mode);

        std::string name;
        XId output = 0;
        Size resolution_at_creation;
        XId mode_at_creation = 0;
        // Switched away from the mode at creation (or tried to): only then is there anything to
        // restore.
        bool changed = false;
        std::map<Size, Mode> best_modes;
        std::vector<XId> added_modes;
    };

private:
    void readScreen(Screen* screen, XId output);
    // The root grows to hold every crtc and shrinks to them, though never below |minimum_root|.
    bool switchMode(Screen* screen, const Mode& mode, const Size& minimum_root);
    void removeAddedModes(Screen* screen);

    std::shared_ptr<x11::XDisplay> display_;
    Size root_size_at_creation_;
    std::map<ScreenCapturer::ScreenId, std::unique_ptr<Screen>> screens_;
};

} // namespace base

#endif // BASE_DESKTOP_DESKTOP_RESIZER_WIN_H
