#ifndef BASE_DESKTOP_DESKTOP_RESIZER_H
#define BASE_DESKTOP_DESKTOP_RESIZER_H

#include "base/desktop/geometry.h"
#include "base/desktop/screen_capturer.h"

#include <vector>

namespace base {

// Changes the resolution of a screen for the running session and puts it back.
class DesktopResizer
{
public:
    virtual ~DesktopResizer() = default;

    virtual std::vector<Size> supportedResolutions(ScreenCapturer::ScreenId screen_id) = 0;
    virtual bool setResolution(ScreenCapturer::ScreenId screen_id, const Size& resolution) = 0;
    virtual void restoreResolution(ScreenCapturer::ScreenId screen_id) = 0;
    virtual void restoreResolutions() = 0;
};

} // namespace base

#endif // BASE_DESKTOP_DESKTOP_RESIZER_H
