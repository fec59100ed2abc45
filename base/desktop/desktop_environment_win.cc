/*
 * Takes wallpaper, font antialiasing and effects away and puts them back, through the desktop's
 * settings store and through X. Each change follows one order: note the earlier value in changes_,
 * save it with record(), then write; if saving or writing fails, the note is taken out again.
 * revert() undoes such notes, both this object's own and those the constructor finds in the
 * journal. An entry in changes_ also marks a change as made, so repeated disable calls do not
 * record our own values as the user's.
 */
#include "base/desktop/desktop_environment_win.h"

#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_error_trap.h"
#include "base/logging.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <sstream>

namespace base {

namespace {

// Counted in 32-bit units, as XGetWindowProperty takes its length: 4194304 * 4 bytes.
constexpr long kMaxResourceLongs = 4 * 1024 * 1024; // 16 MiB of resource text.
constexpr char kAntialiasResource[] = "Xft.antialias:";

Pixmap rootWallpaper(Display* display, Window root)
{
    // True asks for the atom only if it exists already; when it does not, no program can have set
    // the property.
    const Atom atom = XInternAtom(display, "_XROOTPMAP_ID", True);
    if (atom == None)
        return 0;

    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;

    Pixmap result = 0;
    if (XGetWindowProperty(display, root, atom, 0, 1, False, XA_PIXMAP, &type, &format, &count,
                           &remaining, &data) == Success &&
        type == XA_PIXMAP && format == 32 && count == 1 && data)
    {
        // Xlib returns format 32 data as an array of longs, even where a long has 64 bits, so it
        // is read as one and not as a 32-bit integer.
        result = static_cast<Pixmap>(*reinterpret_cast<unsigned long*>(data));
    }
    // Outside the check above, because Xlib may hand out a buffer for a property of the wrong type
    // too.
    if (data)
        XFree(data);

    if (!result)
        return 0;

    // The setter may have gone and taken its picture along.
    Window geometry_root = None;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    // Asking about a pixmap that is gone raises an X error, which Xlib's default handler answers
    // by ending the process.
    x11::XErrorTrap trap(display);
    const Status status =
        XGetGeometry(display, result, &geometry_root, &x, &y, &width, &height, &border, &depth);
    if (trap.lastErrorAndDisable() || !status)
        return 0;

    return result;
}

// Nothing when the property is absent.
std::optional<std::string> readResources(Display* display, Window root)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;

    // A property that is present but empty gives an empty string, not nothing, because Xlib
    // allocates a byte beyond the data.
    std::optional<std::string> result;
    if (XGetWindowProperty(display, root, XA_RESOURCE_MANAGER, 0, kMaxResourceLongs, False,
                           XA_STRING, &type, &format, &count, &remaining, &data) == Success &&
        type == XA_STRING && format == 8 && data)
    {
        result = std::string(reinterpret_cast<const char*>(data), count);
    }
    if (data)
        XFree(data);
    return result;
}

void writeResources(Display* display, Window root, const std::optional<std::string>& text)
{
    // No text stands for a property that was absent, so it is deleted and not left behind empty.
    if (!text)
    {
        XDeleteProperty(display, root, XA_RESOURCE_MANAGER);
        return;
    }

    XChangeProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text->data()),
                    static_cast<int>(text->size()));
}

// Drops each line that sets the resource and appends one that turns it off: "Xft.dpi: 96" and
// "Xft.antialias: 1" become the untouched first line followed by the resource with 0. Without any
// resources the result is that single line.
std::string withoutAntialiasing(const std::optional<std::string>& resources)
{
    std::string result;
    if (resources)
    {
        std::istringstream lines(*resources);
        std::string line;
        while (std::getline(lines, line))
        {
            // Leading blanks are skipped for the comparison alone; a line that is kept goes in
            // with them.
            const size_t start = line.find_first_not_of(" \t");
            if (start != std::string::npos && line.compare(start, sizeof(kAntialiasResource) - 1,
                                                           kAntialiasResource) == 0)
            {
                continue;
            }
            result += line;
            result += '\n';
        }
    }
    result += kAntialiasResource;
    result += "\t0\n";
    return result;
}

} // namespace

DesktopEnvironmentWin::DesktopEnvironmentWin()
    : DesktopEnvironmentWin(DesktopSettingsStore::create())
{
    // Nothing.
}

DesktopEnvironmentWin::DesktopEnvironmentWin(std::unique_ptr<DesktopSettingsStore> store)
    : display_(x11::XDisplay::forCurrentThread()),
      store_(std::move(store))
{
    LOG(INFO) << "Ctor";
    if (store_)
        LOG(INFO) << "Desktop settings store: " << store_->name();

    const char* display_name = getenv("DISPLAY");
    // The DISPLAY variable stands in when there is no connection, so store changes can still be
    // journalled and undone without the X server.
    journal_ = std::make_unique<DesktopSettingsJournal>(
        display_ ? display_->name() : std::string(display_name ? display_name : ""));
    if (!journal_->open())
    {
        journal_.reset();
        return;
    }

    DesktopSettingsJournal::Content left = journal_->left();
    // Must come before this object disables anything: otherwise the values an earlier process
    // wrote would be read and recorded as the user's own.
    if (!left.empty())
    {
        LOG(INFO) << "Undoing the appearance changes of an agent that ended without undoing them";
        revert(&left, true);
        // What a store could not take yet waits for the next try.
        changes_.store_changes = std::move(left.store_changes);
        journal_->save(changes_);
    }
}

DesktopEnvironmentWin::~DesktopEnvironmentWin()
{
    LOG(INFO) << "Dtor";
    // Called here because in the base destructor this class's members are gone and the call would
    // reach a pure virtual.
    revertAll();
}

// static
void DesktopEnvironmentWin::restoreLeftChanges()
{
    // The constructor does the work; the destructor then tries once more whatever a store could
    // not take.
    DesktopEnvironmentWin environment;
}

bool DesktopEnvironmentWin::record()
{
    if (!journal_)
    {
        if (!journal_missing_logged_)
        {
            LOG(WARNING) << "Without a journal the appearance changes could outlive the agent: "
                            "appearance left as it is";
            journal_missing_logged_ = true;
        }
        return false;
    }
    return journal_->save(changes_);
}

void DesktopEnvironmentWin::disableWallpaper()
{
    LOG(INFO) << "Disable desktop wallpaper";
    // Ahead of the connection check, so the store is served without X too.
    disableInStore(DesktopSettingsStore::Item::WALLPAPER);
    if (!display_ || changes_.wallpaper_pixmap)
        return;

    Display* display = display_->display();
    const Window root = display_->rootWindow();

    const Pixmap wallpaper = rootWallpaper(display, root);
    if (!wallpaper)
    {
        if (!wallpaper_missing_logged_ && !store_)
        {
            LOG(INFO) << "The X session announces no root wallpaper (_XROOTPMAP_ID): nothing to "
                         "disable";
            wallpaper_missing_logged_ = true;
        }
        return;
    }

    // Saved before the root is touched, so a process that dies in between leaves a journal that
    // knows the picture.
    changes_.wallpaper_pixmap = wallpaper;
    if (!record())
    {
        changes_.wallpaper_pixmap = 0;
        return;
    }

    x11::XErrorTrap trap(display);
    // Only the background changes, not _XROOTPMAP_ID. The root therefore still announces the
    // picture, which is what revert() checks before using a journal's entry.
    XSetWindowBackground(display, root, BlackPixel(display, DefaultScreen(display)));
    // A new background is not painted by itself; clearing the window makes it show.
    XClearWindow(display, root);
    if (const int error = trap.lastErrorAndDisable())
    {
        LOG(WARNING) << "SystemParametersInfoW failed: XSetWindowBackground, X error " << error;
        changes_.wallpaper_pixmap = 0;
        record();
    }
}

void DesktopEnvironmentWin::disableFontSmoothing()
{
    LOG(INFO) << "Disable font smoothing";
    disableInStore(DesktopSettingsStore::Item::FONT_SMOOTHING);
    if (!display_ || changes_.original_resources)
        return;

    Display* display = display_->display();
    const Window root = display_->rootWindow();

    std::optional<std::string> original = readResources(display, root);
    const std::string changed = withoutAntialiasing(original);

    changes_.original_resources = std::move(original);
    // The written text is kept beside the original so that revert() can tell whether the database
    // is still ours.
    changes_.written_resources = changed;
    if (!record())
    {
        changes_.original_resources.reset();
        changes_.written_resources.clear();
        return;
    }

    x11::XErrorTrap trap(display);
    writeResources(display, root, changed);
    if (const int error = trap.lastErrorAndDisable())
    {
        LOG(WARNING) << "SystemParametersInfoW failed: XChangeProperty, X error " << error;
        changes_.original_resources.reset();
        changes_.written_resources.clear();
        record();
    }
}

void DesktopEnvironmentWin::disableEffects()
{
    LOG(INFO) << "Disable desktop effects";
    disableInStore(DesktopSettingsStore::Item::EFFECTS);
    // Effects have no X counterpart here, so without a store there is nothing to change and one
    // log line says so.
    if (!effects_logged_ && !store_)
    {
        LOG(INFO) << "The X session offers no desktop effects setting: effects left as they are";
        effects_logged_ = true;
    }
}

void DesktopEnvironmentWin::revertAll()
{
    LOG(INFO) << "Reverting desktop environment changes";
    revert(&changes_, false);
    // Saves what is left after the undoing, so the next start does not undo the same changes
    // again.
    if (journal_)
        journal_->save(changes_);
}

// Store changes that could not be restored stay in |changes| for a later try. The X parts get one
// attempt and are cleared whatever its outcome, so a second call does not repeat them.
void DesktopEnvironmentWin::revert(DesktopSettingsJournal::Content* changes, bool left_by_another)
{
    if (!changes->store_changes.empty())
    {
        // Lives to the end of this block, covering both the restore and the save that follows it.
        auto exclusive = DesktopSettingsJournal::exclusive();
        changes->store_changes =
            DesktopSettingsJournal::restoreStores(changes->store_changes, store_.get());
        // Said before the X parts, which a lost server may never let finish.
        if (journal_ && !left_by_another)
            journal_->save(*changes);
    }

    if (!display_)
    {
        // What needs X went with the server.
        changes->wallpaper_pixmap = 0;
        changes->original_resources.reset();
        changes->written_resources.clear();
        return;
    }

    Display* display = display_->display();
    const Window root = display_->rootWindow();

    if (changes->wallpaper_pixmap)
    {
        // A journal's picture counts only while the root still announces it (and it exists).
        if (!left_by_another || rootWallpaper(display, root) == changes->wallpaper_pixmap)
        {
            x11::XErrorTrap trap(display);
            XSetWindowBackgroundPixmap(display, root, changes->wallpaper_pixmap);
            XClearWindow(display, root);
            if (const int error = trap.lastErrorAndDisable())
                LOG(WARNING) << "SystemParametersInfoW failed: XSetWindowBackgroundPixmap, X error "
                             << error;
        }
        changes->wallpaper_pixmap = 0;
    }

    // The whole text is compared, so an edit to an unrelated resource counts as a change as well,
    // and so does a property that has been deleted.
    if (changes->original_resources)
    {
        // A database that someone changed since is theirs now.
        if (readResources(display, root) == changes->written_resources)
        {
            x11::XErrorTrap trap(display);
            writeResources(display, root, *changes->original_resources);
            if (const int error = trap.lastErrorAndDisable())
                LOG(WARNING) << "SystemParametersInfoW failed: XChangeProperty, X error " << error;
        }
        else
        {
            LOG(INFO) << "The resource database changed meanwhile: font smoothing left as it is";
        }
        changes->original_resources.reset();
        changes->written_resources.clear();
    }

    // Requests may still sit in Xlib's buffer, and the destructor may be the last to use the
    // connection for a while.
    XFlush(display);
}

void DesktopEnvironmentWin::disableInStore(DesktopSettingsStore::Item item)
{
    if (!store_)
        return;

    auto exclusive = DesktopSettingsJournal::exclusive();
    bool changed = false;
    for (DesktopSettingsStore::Setting& setting : store_->settingsFor(item))
    {
        bool known = false;
        // A key changed earlier is skipped, as reading it now would return our own value and lose
        // the user's.
        for (const DesktopSettingsJournal::StoreChange& change : changes_.store_changes)
            known |= change.key == setting.key;
        if (known)
            continue;

        // Without an answer the user's value is unknown: a write now would be put back as the
        // default later, so the setting stays as it is.
        std::optional<std::string> previous;
        // A setting that already has the wanted value is not recorded, so reverting will not touch
        // it.
        if (!store_->tryRead(setting.key, &previous) || previous == setting.value)
            continue;

        changes_.store_changes.push_back(
            { store_->desktop(), setting.key, std::move(previous), setting.value });
        if (!record())
        {
            changes_.store_changes.pop_back();
            // Stops altogether, since without the journal no further key may be changed; a failed
            // write below concerns its own key, and the loop goes on.
            break;
        }
        if (!store_->write(setting.key, setting.value))
        {
            // The key was not changed, so its entry is removed from the journal too; otherwise a
            // revert would act on it.
            changes_.store_changes.pop_back();
            record();
            continue;
        }
        changed = true;
    }
    // Once for the whole batch, and not at all when no write succeeded.
    if (changed)
        store_->commit();
}

} // namespace base
