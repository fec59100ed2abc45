#include "base/desktop/desktop_environment_win.h"

#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_error_trap.h"
#include "base/logging.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sstream>

namespace base {

namespace {

constexpr long kMaxResourceLongs = 4 * 1024 * 1024; // 16 MiB of resource text.
constexpr char kAntialiasResource[] = "Xft.antialias:";

Pixmap rootWallpaper(Display* display, Window root)
{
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
        result = static_cast<Pixmap>(*reinterpret_cast<unsigned long*>(data));
    }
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
    if (!text)
    {
        XDeleteProperty(display, root, XA_RESOURCE_MANAGER);
        return;
    }

    XChangeProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text->data()),
                    static_cast<int>(text->size()));
}

std::string withoutAntialiasing(const std::optional<std::string>& resources)
{
    std::string result;
    if (resources)
    {
        std::istringstream lines(*resources);
        std::string line;
        while (std::getline(lines, line))
        {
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
}

DesktopEnvironmentWin::~DesktopEnvironmentWin()
{
    LOG(INFO) << "Dtor";
    revertAll();
}

void DesktopEnvironmentWin::disableWallpaper()
{
    LOG(INFO) << "Disable desktop wallpaper";
    disableInStore(DesktopSettingsStore::Item::WALLPAPER);
    if (!display_ || wallpaper_pixmap_)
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

    x11::XErrorTrap trap(display);
    XSetWindowBackground(display, root, BlackPixel(display, DefaultScreen(display)));
    XClearWindow(display, root);
    if (const int error = trap.lastErrorAndDisable())
    {
        LOG(WARNING) << "SystemParametersInfoW failed: XSetWindowBackground, X error " << error;
        return;
    }

    wallpaper_pixmap_ = wallpaper;
}

void DesktopEnvironmentWin::disableFontSmoothing()
{
    LOG(INFO) << "Disable font smoothing";
    disableInStore(DesktopSettingsStore::Item::FONT_SMOOTHING);
    if (!display_ || original_resources_)
        return;

    Display* display = display_->display();
    const Window root = display_->rootWindow();

    std::optional<std::string> original = readResources(display, root);
    const std::string changed = withoutAntialiasing(original);

    x11::XErrorTrap trap(display);
    writeResources(display, root, changed);
    if (const int error = trap.lastErrorAndDisable())
    {
        LOG(WARNING) << "SystemParametersInfoW failed: XChangeProperty, X error " << error;
        return;
    }

    original_resources_ = std::move(original);
    written_resources_ = changed;
}

void DesktopEnvironmentWin::disableEffects()
{
    LOG(INFO) << "Disable desktop effects";
    disableInStore(DesktopSettingsStore::Item::EFFECTS);
    if (!effects_logged_ && !store_)
    {
        LOG(INFO) << "The X session offers no desktop effects setting: effects left as they are";
        effects_logged_ = true;
    }
}

void DesktopEnvironmentWin::revertAll()
{
    LOG(INFO) << "Reverting desktop environment changes";
    revertStore();
    if (!display_)
        return;

    Display* display = display_->display();
    const Window root = display_->rootWindow();

    if (wallpaper_pixmap_)
    {
        x11::XErrorTrap trap(display);
        XSetWindowBackgroundPixmap(display, root, wallpaper_pixmap_);
        XClearWindow(display, root);
        if (const int error = trap.lastErrorAndDisable())
            LOG(WARNING) << "SystemParametersInfoW failed: XSetWindowBackgroundPixmap, X error "
                         << error;
        wallpaper_pixmap_ = 0;
    }

    if (original_resources_)
    {
        // A database that someone changed since is theirs now.
        if (readResources(display, root) == written_resources_)
        {
            x11::XErrorTrap trap(display);
            writeResources(display, root, *original_resources_);
            if (const int error = trap.lastErrorAndDisable())
                LOG(WARNING) << "SystemParametersInfoW failed: XChangeProperty, X error " << error;
        }
        else
        {
            LOG(INFO) << "The resource database changed meanwhile: font smoothing left as it is";
        }
        original_resources_.reset();
        written_resources_.clear();
    }

    XFlush(display);
}

void DesktopEnvironmentWin::disableInStore(DesktopSettingsStore::Item item)
{
    if (!store_)
        return;

    bool changed = false;
    for (DesktopSettingsStore::Setting& setting : store_->settingsFor(item))
    {
        bool known = false;
        for (const StoreChange& change : store_changes_)
            known |= change.key == setting.key;
        if (known)
            continue;

        std::optional<std::string> previous = store_->read(setting.key);
        if (previous == setting.value || !store_->write(setting.key, setting.value))
            continue;
        store_changes_.push_back({ setting.key, std::move(previous), setting.value });
        changed = true;
    }
    if (changed)
        store_->commit();
}

void DesktopEnvironmentWin::revertStore()
{
    if (!store_ || store_changes_.empty())
        return;

    for (auto change = store_changes_.rbegin(); change != store_changes_.rend(); ++change)
    {
        // A value someone set since is theirs now.
        if (store_->read(change->key) != change->written)
        {
            LOG(INFO) << store_->name() << " " << change->key
                      << " changed meanwhile: left as it is";
            continue;
        }
        if (change->previous)
            store_->write(change->key, *change->previous);
        else
            store_->reset(change->key);
    }
    store_changes_.clear();
    store_->commit();
}

} // namespace base
