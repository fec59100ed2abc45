/*
 * Remembers which appearance settings were asked for and drives the platform's overrides; every
 * accepted wish undoes all changes and then makes those still wanted.
 */
#include "base/desktop/desktop_environment.h"

#include "base/logging.h"

namespace base {

DesktopEnvironment::DesktopEnvironment()
{
    LOG(INFO) << "Ctor";
}

DesktopEnvironment::~DesktopEnvironment()
{
    LOG(INFO) << "Dtor";
}

void DesktopEnvironment::setWallpaper(bool enable)
{
    setSetting(&wallpaper_, enable);
}

void DesktopEnvironment::setFontSmoothing(bool enable)
{
    setSetting(&font_smoothing_, enable);
}

void DesktopEnvironment::setEffects(bool enable)
{
    setSetting(&effects_, enable);
}

void DesktopEnvironment::setSetting(std::optional<bool>* setting, bool enable)
{
    // A first wish to keep things as they are changes nothing.
    if (!setting->has_value() && enable)
        return;

    *setting = enable;
    // Reverting comes first since applying can just switch things off. With wallpaper and effects
    // both off, enabling wallpaper restores both and then disables effects again.
    revertAll();
    applyNewSettings();
}

void DesktopEnvironment::applyNewSettings()
{
    if (wallpaper_.has_value() && !*wallpaper_)
        disableWallpaper();
    if (font_smoothing_.has_value() && !*font_smoothing_)
        disableFontSmoothing();
    if (effects_.has_value() && !*effects_)
        disableEffects();
}

} // namespace base
