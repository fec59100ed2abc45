#ifndef BASE_DESKTOP_DESKTOP_ENVIRONMENT_WIN_H
#define BASE_DESKTOP_DESKTOP_ENVIRONMENT_WIN_H

#include "base/desktop/desktop_environment.h"
#include "base/desktop/settings/desktop_settings_journal.h"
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
// someone else changed meanwhile is theirs and stays. Each earlier value is written to the
// display's journal before the change: what a process that ended without undoing its changes
// left there is undone first, by the same rule. Without a journal nothing is changed. What the
// session does not offer is said once in the log and never reported as done. Lives on the
// capture thread.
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

    // Undoes what a process of this display that ended without undoing its changes left in the
    // journal, and changes nothing else.
    static void restoreLeftChanges();

private:
    void disableInStore(DesktopSettingsStore::Item item);
    // Puts back what |changes| describe: the stores' values, and what needs X where the display
    // still has what was written.
    void revert(DesktopSettingsJournal::Content* changes, bool left_by_another);
    // Writes the journal before a change; false (the change must not be made) when it cannot.
    bool record();

    std::shared_ptr<x11::XDisplay> display_;
    std::unique_ptr<DesktopSettingsStore> store_;
    // Null when the journal cannot be kept: nothing is changed then.
    std::unique_ptr<DesktopSettingsJournal> journal_;
    // Every change in force, as the journal holds it.
    DesktopSettingsJournal::Content changes_;

    bool wallpaper_missing_logged_ = false;
    bool effects_logged_ = false;
    bool journal_missing_logged_ = false;
};

} // namespace base

#endif // BASE_DESKTOP_DESKTOP_ENVIRONMENT_WIN_H
