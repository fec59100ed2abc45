#ifndef BASE_DESKTOP_DESKTOP_ENVIRONMENT_WIN_H
#define BASE_DESKTOP_DESKTOP_ENVIRONMENT_WIN_H

#include "base/desktop/desktop_environment.h"
#include "base/desktop/settings/desktop_settings_store.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace base {

namespace x11 {
class XDisplay;
} // namespace x11

// The appearance changes on an X session, made in two places. The desktop's own settings store
// (GSettings, xfconf, KDE's files), which its running programs watch: each key's earlier value
// is kept and written back exactly, a key that had no value of the user's own is reset. And X
// itself: the root window's background picture that wallpaper setters announce in
// _XROOTPMAP_ID, and the Xft.antialias resource of the server's resource database, read by
// programs that start afterwards. Every change is undone when reverted or destroyed; a value
// someone else changed meanwhile is theirs and stays. What the session does not offer is said
// once in the log and never reported as done. Lives on the capture thread.
class DesktopEnvironmentWin final : public DesktopEnvironment
{
public:
    // The store of the session's desktop (DesktopSettingsStore::create()).
    DesktopEnvironmentWin();
    // |store| may be null: X alone.
    explicit DesktopEnvironmentWin(std::unique_ptr<DesktopSettingsStore> store);
    ~DesktopEnvironmentWin() final;

    void disableWallpaper() final;
    void disableFontSmoothing() final;
    void disableEffects() final;
    void revertAll() final;

private:
    struct StoreChange
    {
        std::string key;
        std::optional<std::string> previous; // Nothing: the default was in force.
        std::string written;
    };

    void disableInStore(DesktopSettingsStore::Item item);
    void revertStore();

    std::shared_ptr<x11::XDisplay> display_;

    std::unique_ptr<DesktopSettingsStore> store_;
    std::vector<StoreChange> store_changes_; // In the order made.

    // The wallpaper pixmap taken off the root window; 0 when nothing was changed.
    unsigned long wallpaper_pixmap_ = 0;
    bool wallpaper_missing_logged_ = false;

    // The resource database before and after the change; unset when nothing was changed.
    std::optional<std::optional<std::string>> original_resources_;
    std::string written_resources_;

    bool effects_logged_ = false;
};

} // namespace base

#endif // BASE_DESKTOP_DESKTOP_ENVIRONMENT_WIN_H
