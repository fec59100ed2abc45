#ifndef BASE_DESKTOP_DESKTOP_ENVIRONMENT_H
#define BASE_DESKTOP_DESKTOP_ENVIRONMENT_H

#include <optional>

namespace base {

// The appearance changes a remote user wishes (no wallpaper, no font smoothing, no effects) to
// make the desktop cheaper to capture and encode. A setting never asked about is never touched.
class DesktopEnvironment
{
public:
    DesktopEnvironment();
    virtual ~DesktopEnvironment();

    void setWallpaper(bool enable);
    void setFontSmoothing(bool enable);
    void setEffects(bool enable);

    // Applies every wished change again (after a switch of the input desktop too).
    void applyNewSettings();

    virtual void disableWallpaper() = 0;
    virtual void disableFontSmoothing() = 0;
    virtual void disableEffects() = 0;
    virtual void revertAll() = 0;

private:
    void setSetting(std::optional<bool>* setting, bool enable);

    std::optional<bool> wallpaper_;
    std::optional<bool> font_smoothing_;
    std::optional<bool> effects_;
};

} // namespace base

#endif // BASE_DESKTOP_DESKTOP_ENVIRONMENT_H
