#ifndef BASE_DESKTOP_SETTINGS_DESKTOP_SETTINGS_JOURNAL_H
#define BASE_DESKTOP_SETTINGS_DESKTOP_SETTINGS_JOURNAL_H

#include "base/desktop/settings/desktop_settings_store.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace base {

// What the appearance changes of one X display replaced, kept in a file of the user's own so
// that a process that never got to undo them (killed, crashed, the power gone) is followed by
// one that does. The file is written before every change and removed once everything is back.
// It lives in the user's state folder ($XDG_STATE_HOME, else ~/.local/state) under "orvel",
// which must be the user's and closed to others; links are never followed and every write
// replaces the file whole. A process holds the journal of its display while it lives (a lock),
// so a journal found unheld was left by one that died.
class DesktopSettingsJournal
{
public:
    struct StoreChange
    {
        DesktopSettingsStore::Desktop desktop = DesktopSettingsStore::Desktop::NONE;
        std::string key;
        std::optional<std::string> previous; // Nothing: the default was in force.
        std::string written;

        bool operator==(const StoreChange& other) const = default;
    };

    struct Content
    {
        std::vector<StoreChange> store_changes; // In the order made.
        // The wallpaper pixmap taken off the root window; 0 when nothing was changed.
        unsigned long wallpaper_pixmap = 0;
        // The resource database before and after the change; unset when nothing was changed.
        std::optional<std::optional<std::string>> original_resources;
        std::string written_resources;

        bool empty() const
        {
            return store_changes.empty() && !wallpaper_pixmap && !original_resources;
        }
        bool operator==(const Content& other) const = default;
    };

    // The journal of the X display |display| in |folder| (folder() when empty).
    explicit DesktopSettingsJournal(const std::string& display,
                                    const std::filesystem::path& folder = {});
    ~DesktopSettingsJournal();

    DesktopSettingsJournal(const DesktopSettingsJournal&) = delete;
    DesktopSettingsJournal& operator=(const DesktopSettingsJournal&) = delete;

    // The user's journal folder; empty when the user has no home.
    static std::filesystem::path folder();

    // Holds the journal for this object and reads what an earlier process left in it. False
    // (with a log line) when the folder is unsafe or cannot be made, or another living process
    // holds the journal of this display.
    bool open();
    const Content& left() const { return left_; }

    // Replaces the journal with |content| (removes it when empty). False when it could not be
    // written; the journal on disk is then the one before.
    bool save(const Content& content);

    // Writes back the store values of |changes|, the latest first. A value someone set since is
    // theirs and stays. |store| serves the changes of its own desktop; the others' stores are
    // made for the session's bus. Returns the changes whose store does not answer (its session's
    // bus gone, say) or fails the write, in their order: they wait in the journal for a later
    // try.
    static std::vector<StoreChange> restoreStores(const std::vector<StoreChange>& changes,
                                                  DesktopSettingsStore* store);

    // Held around every change of the stores, so that restoreStoresForExit() never meets one
    // halfway.
    static std::unique_lock<std::recursive_mutex> exclusive();

    // For the end of the process on a lost X server, on any thread: writes back the store values
    // of every journal held in this process and leaves in the journals only what needs X and what
    // could not be written back. Keeps
    // every later store change waiting: the caller ends the process right after.
    static void restoreStoresForExit();

    // Text form of a journal, for the file and the tests; nothing when |text| is damaged.
    static std::string serialize(const Content& content);
    static std::optional<Content> parse(const std::string& text);

private:
    bool openFolder();
    void removeUnfinishedWrites();
    bool readLeft();

    const std::string display_;
    std::filesystem::path folder_;
    std::string journal_name_;
    std::string lock_name_;
    int folder_fd_ = -1;
    int lock_fd_ = -1;
    Content left_;
    Content saved_;
};

} // namespace base

#endif // BASE_DESKTOP_SETTINGS_DESKTOP_SETTINGS_JOURNAL_H
