/*
 * Checks the choice between modes of one size on plain data, then switching and restoring on an
 * Xvfb server. The helpers open a connection of their own for every call, so they report what the
 * server holds and not what the resizer's connection remembers. They and the resizer need a
 * running server, which is why each of those tests starts one first. The resizers live in inner
 * scopes, as their destruction runs the restore that the later expectations examine.
 */
#include "base/desktop/desktop_resizer_win.h"

#include "base/desktop/x11/xvfb_test_util.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros that its headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace base {

namespace {

using Mode = DesktopResizerWin::Mode;

// The last two parameters have defaults, so a case names the fields or the id only where they
// matter. In the calls, 24, 60, 1 means depth, rate and orientation.
Mode makeMode(int width, int height, int bpp, int frequency, int orientation,
              uint32_t fields = Mode::kAllFields, DesktopResizerWin::XId id = 1)
{
    Mode mode;
    mode.size = Size(width, height);
    mode.bits_per_pixel = bpp;
    mode.frequency = frequency;
    mode.orientation = orientation;
    mode.fields = fields;
    mode.id = id;
    return mode;
}

// What another client of the server sees.
Size screenSize()
{
    Display* display = XOpenDisplay(nullptr);
    int count = 0;
    // True asks for active monitors only.
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    // Without a monitor the result is an empty size, so a comparison fails instead of reading past
    // the array. The first monitor can be smaller than the root, which rootSize reports.
    Size result = count ? Size(monitors[0].width, monitors[0].height) : Size();
    XRRFreeMonitors(monitors);
    XCloseDisplay(display);
    return result;
}

// Counts the modes attached to the first output; a mode that the resizer added and did not remove
// raises the number.
int outputModeCount()
{
    Display* display = XOpenDisplay(nullptr);
    XRRScreenResources* resources = XRRGetScreenResources(display, DefaultRootWindow(display));
    XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[0]);
    const int result = output->nmode;
    XRRFreeOutputInfo(output);
    XRRFreeScreenResources(resources);
    XCloseDisplay(display);
    return result;
}

// The root window's size as a new client sees it.
Size rootSize()
{
    Display* display = XOpenDisplay(nullptr);
    // Xlib fills these values in when it connects, so an old connection could still give the
    // former size.
    const Size result(DisplayWidth(display, DefaultScreen(display)),
                      DisplayHeight(display, DefaultScreen(display)));
    XCloseDisplay(display);
    return result;
}

// When the server last changed a crtc.
unsigned long configurationTime()
{
    Display* display = XOpenDisplay(nullptr);
    XRRScreenResources* resources =
        XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    // Compared before and after a restore: the same value means that no crtc was set in between.
    const unsigned long result = resources->timestamp;
    XRRFreeScreenResources(resources);
    XCloseDisplay(display);
    return result;
}

// Another client shows a mode of |size| on the first output and leaves the root as it is.
bool showModeOnOutput(const Size& size)
{
    Display* display = XOpenDisplay(nullptr);
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    RROutput output = resources->outputs[0];
    XRROutputInfo* output_info = XRRGetOutputInfo(display, resources, output);

    std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
    // All timings stay zero, as in the modes the resizer creates; only size and name are given.
    XRRModeInfo info = {};
    info.width = static_cast<unsigned int>(size.width());
    info.height = static_cast<unsigned int>(size.height());
    info.name = name.data();
    info.nameLength = static_cast<unsigned int>(name.size());
    const RRMode mode = XRRCreateMode(display, root, &info);
    XRRAddOutputMode(display, output, mode);
    // The crtc is placed at 0,0 without touching the root's size, so |size| must fit into the
    // present root or the server refuses.
    const Status status = XRRSetCrtcConfig(display, resources, output_info->crtc, CurrentTime, 0, 0,
                                           mode, RR_Rotate_0, &output, 1);
    XRRFreeOutputInfo(output_info);
    XRRFreeScreenResources(resources);
    XCloseDisplay(display);
    return status == RRSetConfigSuccess;
}

} // namespace

TEST(DesktopResizerWinTest, BestModePerSize)
{
    // Orientation 1 is RR_Rotate_0; the 2 used in a case below is RR_Rotate_90.
    const Mode current = makeMode(1920, 1080, 24, 60, 1);

    struct Case
    {
        const char* what;
        std::vector<Mode> candidates;
        // Whether the size ends up in the table; frequency and id are compared only then.
        bool stored;
        int frequency;
        // The expected winner has an id other than the default 1, so it cannot be mistaken for its
        // rival.
        DesktopResizerWin::XId id;
    };
    const Case cases[] = {
        { "the current rate wins whichever comes last",
          { makeMode(1920, 1080, 24, 60, 1, Mode::kAllFields, 7), makeMode(1920, 1080, 24, 59, 1) },
          true, 60, 7 },
        { "the current rate replaces another",
          { makeMode(1920, 1080, 24, 59, 1), makeMode(1920, 1080, 24, 60, 1, Mode::kAllFields, 7) },
          true, 60, 7 },
        { "among equals the last one",
          { makeMode(1920, 1080, 24, 75, 1, Mode::kAllFields, 3), makeMode(1920, 1080, 24, 75, 1, Mode::kAllFields, 4) },
          true, 75, 4 },
        { "the current orientation wins over the rate",
          { makeMode(1920, 1080, 24, 50, 1, Mode::kAllFields, 5), makeMode(1920, 1080, 24, 60, 2) },
          true, 50, 5 },
        { "another depth is ignored", { makeMode(1920, 1080, 16, 60, 1) }, false, 0, 0 },
        { "incomplete fields are ignored", { makeMode(1920, 1080, 24, 60, 1, 0x0F) }, false, 0, 0 },
        { "an empty size is ignored", { makeMode(0, 1080, 24, 60, 1) }, false, 0, 0 },
    };

    for (const Case& c : cases)
    {
        // A new Screen for each case, since the outcome depends on what is already stored and on
        // the order of the candidates.
        DesktopResizerWin::Screen screen;
        for (const Mode& candidate : c.candidates)
            screen.updateBestModeForResolution(current, candidate);

        // All candidates of a case share one size, so the first one's size finds the entry.
        auto found = screen.best_modes.find(c.candidates.front().size);
        // Has to be an ASSERT: going on after a missing entry would dereference end().
        ASSERT_EQ(found != screen.best_modes.end(), c.stored) << c.what;
        if (c.stored)
        {
            EXPECT_EQ(found->second.frequency, c.frequency) << c.what;
            EXPECT_EQ(found->second.id, c.id) << c.what;
        }
    }
}

TEST(DesktopResizerWinTest, ChangeAndRestoreOnXvfb)
{
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(1280, 800));
    ASSERT_TRUE(xvfb);
    ASSERT_EQ(screenSize(), Size(1280, 800));

    {
        DesktopResizerWin resizer;
        // 0 is the id of the server's only monitor.
        const std::vector<Size> sizes = resizer.supportedResolutions(0);
        for (const Size& size : { Size(640, 480), Size(1024, 768), Size(1280, 800) })
            EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end()) << size;
        // Larger than the server allows.
        EXPECT_EQ(std::find(sizes.begin(), sizes.end(), Size(1920, 1080)), sizes.end());

        // No monitor has the id 5: the list is empty and a switch is refused.
        EXPECT_TRUE(resizer.supportedResolutions(5).empty());
        EXPECT_FALSE(resizer.setResolution(5, Size(1024, 768)));
        // This size would not exceed the server's 1280 in width but is missing from the table, and
        // its height is above 800.
        EXPECT_FALSE(resizer.setResolution(0, Size(1000, 1000)));
        EXPECT_EQ(screenSize(), Size(1280, 800));

        ASSERT_TRUE(resizer.setResolution(0, Size(1024, 768)));
        EXPECT_EQ(screenSize(), Size(1024, 768));
        // A second switch without a restore in between leaves two added modes on the output.
        ASSERT_TRUE(resizer.setResolution(0, Size(800, 600)));
        EXPECT_EQ(screenSize(), Size(800, 600));

        // Asking for the session's own resolution brings it back.
        ASSERT_TRUE(resizer.setResolution(0, Size(1280, 800)));
        EXPECT_EQ(screenSize(), Size(1280, 800));
        // Both added modes are gone already, before the resizer is destroyed.
        EXPECT_EQ(outputModeCount(), 1);

        // Leaves the screen changed on purpose, so that the destructor has something to restore.
        ASSERT_TRUE(resizer.setResolution(0, Size(640, 480)));
        EXPECT_EQ(screenSize(), Size(640, 480));
    }

    // Destroying the resizer restores every screen and removes the modes it added.
    EXPECT_EQ(screenSize(), Size(1280, 800));
    EXPECT_EQ(outputModeCount(), 1);
}

TEST(DesktopResizerWinTest, RestoreTouchesOnlyWhatWasChanged)
{
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(1280, 800));
    ASSERT_TRUE(xvfb);
    // The root is larger than the only crtc.
    ASSERT_TRUE(showModeOnOutput(Size(1024, 768)));
    // The crtc covers 1024x768 of a root that is still 1280x800; a needless switch would shrink
    // the root and move the timestamp.
    ASSERT_EQ(screenSize(), Size(1024, 768));
    ASSERT_EQ(rootSize(), Size(1280, 800));
    const unsigned long untouched = configurationTime();

    {
        DesktopResizerWin resizer;
        // Tries both restore calls, and the destructor adds a third attempt at the end of the
        // scope.
        resizer.restoreResolution(0);
        resizer.restoreResolutions();
    }
    // Nothing was changed, so nothing was set.
    EXPECT_EQ(configurationTime(), untouched);
    EXPECT_EQ(screenSize(), Size(1024, 768));
    EXPECT_EQ(rootSize(), Size(1280, 800));

    {
        DesktopResizerWin resizer;
        // The resolution at creation is 1024x768 here, so this is a real switch. The output now
        // has two modes, so the common sizes are not offered and 1280x800 comes from its own list.
        ASSERT_TRUE(resizer.setResolution(0, Size(1280, 800)));
        EXPECT_EQ(screenSize(), Size(1280, 800));
    }
    // The changed screen and the root are back as they were.
    EXPECT_EQ(screenSize(), Size(1024, 768));
    // The crtc alone would need only 1024x768; the root size kept from creation makes it max(1024,
    // 1280) by max(768, 800).
    EXPECT_EQ(rootSize(), Size(1280, 800));
}

} // namespace base
