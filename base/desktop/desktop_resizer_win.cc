/*
 * Switches the RandR mode of a monitor's first output and puts it back. The constructor reads each
 * monitor once into a Screen: its output, its mode at that time and one best mode per size.
 * setResolution looks a size up in that table and passes the mode to switchMode, which reads the
 * server's state afresh and sets the crtc and the root. restoreResolution takes the same path with
 * the mode from creation and then removes the modes that were added; the destructor does this for
 * every screen. The changed flag ties the two together, as a restore does nothing while it is
 * false.
 */
#include "base/desktop/desktop_resizer_win.h"

#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_error_trap.h"
#include "base/desktop/x11/x_monitors.h"
#include "base/logging.h"

#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace base {

namespace {

// Offered where an output knows only its current mode.
constexpr Size kCommonSizes[] = {
    Size(640, 480),   Size(800, 600),   Size(1024, 768),  Size(1280, 720),  Size(1280, 800),
    Size(1280, 1024), Size(1366, 768),  Size(1440, 900),  Size(1600, 900),  Size(1680, 1050),
    Size(1920, 1080), Size(1920, 1200), Size(2560, 1440), Size(3840, 2160),
};

// The rotation is a bit mask that may also carry reflection bits, hence & and not ==: 90 degrees
// with a reflection in x is 2 | 16 = 18, and 18 & (2 | 8) is 2, so sideways.
bool isSideways(Rotation rotation)
{
    return rotation & (RR_Rotate_90 | RR_Rotate_270);
}

// The result points into |resources| and is valid only until they are freed. The id 0 of a crtc
// that is switched off matches no mode and gives null.
const XRRModeInfo* findModeInfo(const XRRScreenResources* resources, RRMode id)
{
    for (int i = 0; i < resources->nmode; ++i)
    {
        if (resources->modes[i].id == id)
            return &resources->modes[i];
    }
    return nullptr;
}

// Pixel clock divided by the pixels of a whole frame, blanking included: 148500000 / (2200 * 1125)
// = 60. The product is formed in double so that it cannot overflow. Modes without timings, such as
// those switchMode creates, give 0.
int refreshRate(const XRRModeInfo& info)
{
    const double total = static_cast<double>(info.hTotal) * info.vTotal;
    if (!info.dotClock || total <= 0)
        return 0;
    return static_cast<int>(std::lround(static_cast<double>(info.dotClock) / total));
}

// The configuration as the server has it; asking for a fresh probe of the outputs would stall the
// server on real hardware and may change what it reports.
struct ScopedResources
{
    ScopedResources(Display* display, Window root)
        : resources(XRRGetScreenResourcesCurrent(display, root))
    {
    }
    ~ScopedResources()
    {
        if (resources)
            XRRFreeScreenResources(resources);
    }
    // Null when the request failed, so test it before use.
    XRRScreenResources* resources;
};

} // namespace

// All filters come before the table is touched, so a rejected candidate neither adds a size nor
// replaces an entry. Candidates arrive in the order of the output's list, which makes that order
// decide between equals.
void DesktopResizerWin::Screen::updateBestModeForResolution(const Mode& current_mode,
                                                            const Mode& candidate_mode)
{
    const std::string prefix = "Ignoring mode " + std::to_string(candidate_mode.size.width()) +
                               "x" + std::to_string(candidate_mode.size.height());

    // Each of the five bits must be set: 0x0F & 0x1F is 0x0F, so such a mode is dropped. Further
    // bits would not matter.
    if ((candidate_mode.fields & Mode::kAllFields) != Mode::kAllFields)
    {
        LOG(INFO) << prefix << ": invalid fields " << std::hex << candidate_mode.fields;
        return;
    }

    if (candidate_mode.bits_per_pixel != current_mode.bits_per_pixel)
    {
        LOG(INFO) << prefix << ": mismatched BPP: expected " << current_mode.bits_per_pixel
                  << " but got " << candidate_mode.bits_per_pixel;
        return;
    }

    if (candidate_mode.size.width() <= 0 || candidate_mode.size.height() <= 0)
        return;

    // The first usable mode of a size is taken whatever its orientation or rate; only later ones
    // have to compete.
    auto stored = best_modes.find(candidate_mode.size);
    if (stored == best_modes.end())
    {
        best_modes.emplace(candidate_mode.size, candidate_mode);
        return;
    }

    const Mode& best = stored->second;
    // A stored mode in the current orientation is not given up for one in another, whatever the
    // rates: with 60 Hz and orientation 1 current, a stored 50 Hz mode in orientation 1 stays when
    // 60 Hz in orientation 2 is offered.
    if (best.orientation == current_mode.orientation &&
        candidate_mode.orientation != current_mode.orientation)
    {
        LOG(INFO) << prefix << ": mode matching current orientation already found.";
        return;
    }

    // With 60 Hz current and equal orientations, 60 then 59 stops here and keeps 60, while 59 then
    // 60 passes and is replaced below.
    if (best.frequency == current_mode.frequency &&
        candidate_mode.frequency != current_mode.frequency)
    {
        LOG(INFO) << prefix << ": mode matching current frequency already found.";
        return;
    }

    // Also reached when neither mode has an advantage, so the later one wins.
    stored->second = candidate_mode;
}

// On both early returns screens_ stays empty. Every other method looks a screen up before it uses
// display_, so a missing display then shows only as unknown screens.
DesktopResizerWin::DesktopResizerWin()
    : display_(x11::XDisplay::forCurrentThread())
{
    if (!display_ || !display_->hasRandr12())
    {
        LOG(WARNING) << "ScreenCaptureUtils::screenList failed: no X display with RandR 1.2";
        return;
    }

    std::optional<std::vector<x11::XMonitor>> monitors = x11::queryMonitors(display_.get());
    if (!monitors)
    {
        LOG(WARNING) << "ScreenCaptureUtils::screenList failed";
        return;
    }
    // Taken before any switch; restoreResolution passes it on as the least size of the root.
    root_size_at_creation_ = display_->rootRect().size();

    for (const x11::XMonitor& monitor : *monitors)
    {
        auto screen = std::make_unique<Screen>();
        screen->name = monitor.name;
        // A monitor without outputs is still listed, with output 0 and no modes, so its id is
        // known but offers no resolutions.
        if (!monitor.outputs.empty())
            readScreen(screen.get(), monitor.outputs.front());
        screens_.emplace(static_cast<ScreenCapturer::ScreenId>(monitor.id), std::move(screen));
    }
}

DesktopResizerWin::~DesktopResizerWin()
{
    // Must happen in the body, while screens_ and display_ still exist.
    restoreResolutions();
}

// Fills |screen| only once the current mode is known. After an early return its output is still 0,
// which switchMode and restoreResolution take as nothing to work on.
void DesktopResizerWin::readScreen(Screen* screen, XId output)
{
    Display* dpy = display_->display();
    // The output may vanish between the monitor query and these requests, and Xlib's default
    // handler ends the process on an X error.
    x11::XErrorTrap trap(dpy);

    ScopedResources scoped(dpy, display_->rootWindow());
    XRRScreenResources* resources = scoped.resources;
    if (!resources)
    {
        LOG(WARNING) << "XRRGetScreenResourcesCurrent failed";
        return;
    }

    XRROutputInfo* output_info = XRRGetOutputInfo(dpy, resources, output);
    if (!output_info)
    {
        LOG(WARNING) << "XRRGetOutputInfo failed";
        return;
    }

    // An output without a crtc is off: it has no current mode to compare with or return to.
    XRRCrtcInfo* crtc_info = output_info->crtc ? XRRGetCrtcInfo(dpy, resources, output_info->crtc)
                                               : nullptr;
    const XRRModeInfo* current_info = crtc_info ? findModeInfo(resources, crtc_info->mode) : nullptr;
    if (!current_info)
    {
        LOG(WARNING) << "The output of screen '" << screen->name << "' shows no mode";
        if (crtc_info)
            XRRFreeCrtcInfo(crtc_info);
        XRRFreeOutputInfo(output_info);
        return;
    }

    // RandR modes carry no depth, so all get that of the default screen and pass the depth
    // comparison.
    const int depth = DefaultDepth(dpy, DefaultScreen(dpy));
    auto toMode = [&](const XRRModeInfo& info)
    {
        Mode mode;
        // RandR gives a mode's size before rotation, while callers deal in the size seen on the
        // desktop: 1920x1080 on a crtc turned by 90 degrees becomes 1080x1920. Every mode gets the
        // crtc's present rotation, since switchMode keeps it.
        mode.size = isSideways(crtc_info->rotation)
                        ? Size(static_cast<int>(info.height), static_cast<int>(info.width))
                        : Size(static_cast<int>(info.width), static_cast<int>(info.height));
        mode.bits_per_pixel = depth;
        mode.frequency = refreshRate(info);
        mode.orientation = crtc_info->rotation;
        mode.id = info.id;
        return mode;
    };

    const Mode current = toMode(*current_info);
    screen->output = output;
    screen->resolution_at_creation = current.size;
    screen->mode_at_creation = current.id;

    for (int i = 0; i < output_info->nmode; ++i)
    {
        if (const XRRModeInfo* info = findModeInfo(resources, output_info->modes[i]))
            screen->updateBestModeForResolution(current, toMode(*info));
    }

    if (output_info->nmode == 1)
    {
        int min_width = 0;
        int min_height = 0;
        int max_width = 0;
        int max_height = 0;
        if (XRRGetScreenSizeRange(dpy, display_->rootWindow(), &min_width, &min_height,
                                  &max_width, &max_height))
        {
            for (const Size& size : kCommonSizes)
            {
                // Both ends of the range are allowed: with a maximum of 1280x800, 1280x800 itself
                // passes, while 1280x1024 and 1366x768 are left out.
                if (size.width() < min_width || size.height() < min_height ||
                    size.width() > max_width || size.height() > max_height)
                {
                    continue;
                }

                // Depth, orientation and fields come from the current mode. The id 0 makes
                // switchMode look for a mode by size and create one if there is none.
                Mode mode = current;
                mode.size = size;
                mode.frequency = 0;
                mode.id = 0;
                // A size the output really has keeps its entry and with it the real mode id.
                if (!screen->best_modes.count(size))
                    screen->best_modes.emplace(size, mode);
            }
        }
    }

    // toMode reads crtc_info by reference, so it may be freed only after the last call.
    XRRFreeCrtcInfo(crtc_info);
    XRRFreeOutputInfo(output_info);
}

// Answers from the table read at construction, without asking the server; each size appears once,
// in the order of the map.
std::vector<Size> DesktopResizerWin::supportedResolutions(ScreenCapturer::ScreenId screen_id)
{
    auto screen = screens_.find(screen_id);
    if (screen == screens_.end())
    {
        // The whole desktop of several monitors, or of a server without them, has no modes.
        if (screen_id != ScreenCapturer::kFullDesktopScreenId)
            LOG(WARNING) << "Specified screen not found: " << screen_id;
        return {};
    }

    std::vector<Size> result;
    for (const auto& [size, mode] : screen->second->best_modes)
        result.push_back(size);
    return result;
}

// Takes only sizes from the table and never picks a near one. An unknown screen or size returns
// false before anything is changed.
bool DesktopResizerWin::setResolution(ScreenCapturer::ScreenId screen_id, const Size& resolution)
{
    auto found = screens_.find(screen_id);
    if (found == screens_.end())
    {
        LOG(WARNING) << "Specified screen not found: " << screen_id;
        return false;
    }

    Screen* screen = found->second.get();

    // The session's own resolution is always reachable: asking for it restores it.
    if (resolution == screen->resolution_at_creation)
    {
        LOG(INFO) << "Screen already has specified resolution (" << resolution
                  << "): restoring it";
        // Unlike a plain switch, this also brings back the root's size and removes the added
        // modes.
        restoreResolution(screen_id);
        return true;
    }

    auto mode = screen->best_modes.find(resolution);
    if (mode == screen->best_modes.end())
    {
        LOG(WARNING) << "Specified mode " << resolution << " for screen " << screen_id
                     << " not found";
        return false;
    }

    // Set before the switch and kept if it fails, because a failed attempt may already have added
    // a mode or enlarged the root, which the restore then has to undo.
    screen->changed = true;
    return switchMode(screen, mode->second, Size());
}

void DesktopResizerWin::restoreResolution(ScreenCapturer::ScreenId screen_id)
{
    auto found = screens_.find(screen_id);
    if (found == screens_.end())
    {
        LOG(WARNING) << "Specified screen not found: " << screen_id;
        return;
    }

    Screen* screen = found->second.get();
    // A switch on a screen nobody changed could only disturb it (and shrink a root larger than
    // its crtcs).
    if (!screen->changed || !screen->output || !screen->mode_at_creation)
        return;

    // switchMode reads nothing but the size and the id. The size is the fallback for an id that is
    // gone.
    Mode original;
    original.size = screen->resolution_at_creation;
    original.id = screen->mode_at_creation;
    // After a failure the flag stays set, so the next restore, at the latest the destructor's,
    // tries again.
    if (switchMode(screen, original, root_size_at_creation_))
        screen->changed = false;
    // Has to follow the switch, as the server does not destroy a mode that is in use.
    removeAddedModes(screen);
}

void DesktopResizerWin::restoreResolutions()
{
    for (const auto& [screen_id, screen] : screens_)
        restoreResolution(screen_id);
}

// Changes only the mode of the crtc; its position, rotation and outputs are passed back as read.
// They are read on each call because other clients may have changed them since the last one.
bool DesktopResizerWin::switchMode(Screen* screen, const Mode& mode, const Size& minimum_root)
{
    if (!screen->output)
        return false;

    Display* dpy = display_->display();
    const Window root = display_->rootWindow();
    x11::XErrorTrap trap(dpy);

    ScopedResources scoped(dpy, root);
    XRRScreenResources* resources = scoped.resources;
    // Each request is made only if the one before gave a result, so a non-null crtc_info means
    // that resources and output_info can be used below.
    XRROutputInfo* output_info = resources ? XRRGetOutputInfo(dpy, resources, screen->output)
                                           : nullptr;
    XRRCrtcInfo* crtc_info = (output_info && output_info->crtc)
                                 ? XRRGetCrtcInfo(dpy, resources, output_info->crtc)
                                 : nullptr;
    if (!crtc_info)
    {
        LOG(WARNING) << "ChangeDisplaySettingsW failed: the output of screen '" << screen->name
                     << "' has no crtc";
        if (output_info)
            XRRFreeOutputInfo(output_info);
        return false;
    }

    // The mode id may have gone (some servers rebuild their mode list); any mode of the output
    // with the size serves, else one is added.
    const bool sideways = isSideways(crtc_info->rotation);
    // The reverse of the swap in readScreen: 1080x1920 on a sideways crtc needs a mode of
    // 1920x1080.
    const unsigned int mode_width = static_cast<unsigned int>(sideways ? mode.size.height() : mode.size.width());
    const unsigned int mode_height = static_cast<unsigned int>(sideways ? mode.size.width() : mode.size.height());

    RRMode mode_id = 0;
    for (int i = 0; i < output_info->nmode && !mode_id; ++i)
    {
        if (output_info->modes[i] == mode.id && mode.id)
            mode_id = mode.id;
    }
    // Runs only if the id was not found. It also finds a mode added by an earlier switch, so the
    // same size is not created twice.
    for (int i = 0; i < output_info->nmode && !mode_id; ++i)
    {
        const XRRModeInfo* info = findModeInfo(resources, output_info->modes[i]);
        if (info && info->width == mode_width && info->height == mode_height)
            mode_id = info->id;
    }
    if (!mode_id)
    {
        std::string name = std::to_string(mode_width) + "x" + std::to_string(mode_height);
        XRRModeInfo info;
        memset(&info, 0, sizeof(info));
        info.width = mode_width;
        info.height = mode_height;
        // Points into |name|, which must therefore outlive XRRCreateMode.
        info.name = name.data();
        info.nameLength = static_cast<unsigned int>(name.size());
        mode_id = XRRCreateMode(dpy, root, &info);
        if (mode_id)
        {
            XRRAddOutputMode(dpy, screen->output, mode_id);
            screen->added_modes.push_back(mode_id);
        }
    }

    // The screen must hold every crtc at all times: grow it before, shrink it after.
    int right = std::max(crtc_info->x + mode.size.width(), minimum_root.width());
    int bottom = std::max(crtc_info->y + mode.size.height(), minimum_root.height());
    for (int i = 0; i < resources->ncrtc; ++i)
    {
        // Its old size is still in force here; counting it would keep the root from shrinking.
        if (resources->crtcs[i] == output_info->crtc)
            continue;
        XRRCrtcInfo* other = XRRGetCrtcInfo(dpy, resources, resources->crtcs[i]);
        if (!other)
            continue;
        if (other->mode)
        {
            right = std::max(right, other->x + static_cast<int>(other->width));
            bottom = std::max(bottom, other->y + static_cast<int>(other->height));
        }
        XRRFreeCrtcInfo(other);
    }

    const int screen_number = DefaultScreen(dpy);
    const Rect root_rect = display_->rootRect();
    const int old_width = root_rect.width();
    const int old_height = root_rect.height();
    const int width_mm = DisplayWidthMM(dpy, screen_number);
    const int height_mm = DisplayHeightMM(dpy, screen_number);
    // Scales the physical size with the pixels so that the DPI stays about the same: 1024 pixels,
    // where 1920 measured 508 mm, give 271 mm. The result is at least 1.
    auto millimetres = [](int pixels, int old_pixels, int old_mm)
    {
        return old_pixels > 0 ? std::max(1, static_cast<int>(std::lround(
                                                static_cast<double>(pixels) * old_mm / old_pixels)))
                              : pixels;
    };

    // Stays a failure when no mode was found or created.
    Status status = RRSetConfigFailed;
    if (mode_id)
    {
        // Keeps other clients from seeing or disturbing the steps in between. Nothing may return
        // before XUngrabServer, or they would stay locked out.
        XGrabServer(dpy);
        if (right > old_width || bottom > old_height)
        {
            // Neither side may shrink yet, because the old mode is still showing: from 1280x800 to
            // 1024x900 the root first becomes 1280x900 and, after the crtc has changed, 1024x900.
            const int width = std::max(right, old_width);
            const int height = std::max(bottom, old_height);
            XRRSetScreenSize(dpy, root, width, height, millimetres(width, old_width, width_mm),
                             millimetres(height, old_height, height_mm));
        }
        status = XRRSetCrtcConfig(dpy, resources, output_info->crtc, CurrentTime, crtc_info->x,
                                  crtc_info->y, mode_id, crtc_info->rotation, crtc_info->outputs,
                                  crtc_info->noutput);
        // Only after a success: otherwise the crtc still shows the old mode and needs its room.
        if (status == RRSetConfigSuccess && (right != old_width || bottom != old_height))
        {
            XRRSetScreenSize(dpy, root, right, bottom, millimetres(right, old_width, width_mm),
                             millimetres(bottom, old_height, height_mm));
        }
        XUngrabServer(dpy);
    }

    XRRFreeCrtcInfo(crtc_info);
    XRRFreeOutputInfo(output_info);

    const int error = trap.lastErrorAndDisable();
    // XRRSetScreenSize has no reply and reports a failure only as an X error, so the status alone
    // is not enough.
    if (status != RRSetConfigSuccess || error)
    {
        LOG(WARNING) << "ChangeDisplaySettingsW failed: " << status << " (XRRSetCrtcConfig, X error "
                     << error << ")";
        return false;
    }

    return true;
}

void DesktopResizerWin::removeAddedModes(Screen* screen)
{
    if (screen->added_modes.empty())
        return;

    Display* dpy = display_->display();
    x11::XErrorTrap trap(dpy);
    for (RRMode mode : screen->added_modes)
    {
        // The mode has to be detached from the output before it can be destroyed.
        XRRDeleteOutputMode(dpy, screen->output, mode);
        XRRDestroyMode(dpy, mode);
    }
    // Forgetting the ids keeps a second restore from deleting them again.
    screen->added_modes.clear();

    // A mode still in use stays; that is no failure of the restore.
    trap.lastErrorAndDisable();
}

} // namespace base
