/*
 * Acts as a second X client in tests: over its own connection it paints the root window, reads
 * pixels back, and defines or deletes RandR monitors. Painting and monitor changes end with XSync,
 * so the server has handled them when the call returns and another connection can observe the
 * result. Apart from display() and destruction, the methods need a connection that was opened.
 */
#include "base/desktop/x11/x_painter_test_util.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace base::test {

Painter::Painter()
    : display_(XOpenDisplay(nullptr))
{
    // Nothing.
}

Painter::~Painter()
{
    if (display_)
        XCloseDisplay(display_);
}

unsigned long Painter::root() const
{
    return DefaultRootWindow(display_);
}

void Painter::fill(const Rect& rect, uint32_t rgb)
{
    GC gc = XCreateGC(display_, root(), 0, nullptr);
    // By default child windows clip drawing on their parent; this mode paints over them too.
    XSetSubwindowMode(display_, gc, IncludeInferiors);
    // The value goes in as a raw pixel, so it is the colour meant where the visual's layout is
    // 0xRRGGBB.
    XSetForeground(display_, gc, rgb);
    XFillRectangle(display_, root(), gc, rect.x(), rect.y(), static_cast<unsigned>(rect.width()),
                   static_cast<unsigned>(rect.height()));
    XFreeGC(display_, gc);
    XSync(display_, False);
}

std::vector<uint32_t> Painter::pixels(const Rect& rect)
{
    XImage* image = XGetImage(display_, root(), rect.x(), rect.y(),
                              static_cast<unsigned>(rect.width()),
                              static_cast<unsigned>(rect.height()), AllPlanes, ZPixmap);
    std::vector<uint32_t> result;
    if (!image)
        return result;
    // Row by row: pixel (x, y) of the rectangle lands at index y * width + x. The mask drops
    // whatever the server leaves above the 24 colour bits.
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            result.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return result;
}

void Painter::addMonitor(const char* name, const Rect& rect, const Size& size_mm, bool primary,
                         bool takes_output)
{
    XRRScreenResources* resources =
        takes_output ? XRRGetScreenResourcesCurrent(display_, root()) : nullptr;
    // When no output is asked for, or the screen has none, the monitor is defined with an empty
    // output list.
    const bool with_output = resources && resources->noutput > 0;
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display_, with_output ? 1 : 0);
    if (with_output)
        monitor->outputs[0] = resources->outputs[0];
    if (resources)
        XRRFreeScreenResources(resources);
    // False creates the atom when no client has used the name yet.
    monitor->name = XInternAtom(display_, name, False);
    monitor->x = rect.x();
    monitor->y = rect.y();
    monitor->width = rect.width();
    monitor->height = rect.height();
    monitor->mwidth = size_mm.width();
    monitor->mheight = size_mm.height();
    monitor->primary = primary;
    XRRSetMonitor(display_, root(), monitor);
    XRRFreeMonitors(monitor);
    XSync(display_, False);
}

void Painter::removeMonitor(const char* name)
{
    XRRDeleteMonitor(display_, root(), XInternAtom(display_, name, False));
    XSync(display_, False);
}

} // namespace base::test
