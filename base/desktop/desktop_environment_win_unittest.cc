/*
 * Runs DesktopEnvironmentWin against a 64x64 Xvfb server and checks the root window's colour and
 * the resource property, both while wishes are in force and after the object is gone. The fixture
 * plays the desktop session: over the painter's connection it sets and announces a wallpaper and
 * writes the resource database. Each environment lives in an inner scope, because its destruction
 * is what triggers the revert that the expectations after the scope look at.
 */
#include "base/desktop/desktop_environment_win.h"

#include "base/desktop/x11/x_painter_test_util.h"
#include "base/desktop/x11/xvfb_test_util.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros that its headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace base {

namespace {

constexpr uint32_t kWallpaperColor = 0x3366CC;

class DesktopEnvironmentWinTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The server has to run before the painter is made, as the painter's display comes from
        // it.
        xvfb_ = test::XvfbServer::start(Size(64, 64));
        ASSERT_TRUE(xvfb_);
        painter_ = std::make_unique<test::Painter>();
        ASSERT_TRUE(painter_->display());
    }

    void TearDown() override
    {
        // TearDown also runs when an assertion stopped SetUp; wallpaper_ is then still 0 and the
        // possibly null painter is not used. The pixmap is freed while its connection is open, and
        // the painter goes before the server.
        if (wallpaper_)
            XFreePixmap(painter_->display(), wallpaper_);
        painter_.reset();
        xvfb_.reset();
    }

    // What a wallpaper setter does: a picture as the root background, announced in _XROOTPMAP_ID.
    void setWallpaper()
    {
        Display* display = painter_->display();
        const Window root = painter_->root();
        // A background pixmap must have the depth of its window, or the server answers with
        // BadMatch.
        wallpaper_ = XCreatePixmap(display, root, 64, 64,
                                   static_cast<unsigned>(DefaultDepth(display, 0)));
        GC gc = XCreateGC(display, wallpaper_, 0, nullptr);
        XSetForeground(display, gc, kWallpaperColor);
        XFillRectangle(display, wallpaper_, gc, 0, 0, 64, 64);
        XFreeGC(display, gc);

        // Xlib takes format 32 data as an array of longs, so the id is passed from an unsigned
        // long.
        const unsigned long id = wallpaper_;
        XChangeProperty(display, root, XInternAtom(display, "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
        XSetWindowBackgroundPixmap(display, root, wallpaper_);
        // A new background shows only where the window is repainted, so the root is cleared; the
        // sync makes sure the server has done it before anyone looks.
        XClearWindow(display, root);
        XSync(display, False);
    }

    void setResources(const std::string& text)
    {
        XChangeProperty(painter_->display(), painter_->root(), XA_RESOURCE_MANAGER, XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
        XSync(painter_->display(), False);
    }

    // Tells a missing property (nullopt) from an empty one (an empty string).
    std::optional<std::string> resources()
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        std::optional<std::string> result;
        if (XGetWindowProperty(painter_->display(), painter_->root(), XA_RESOURCE_MANAGER, 0,
                               1 << 20, False, XA_STRING, &type, &format, &count, &remaining,
                               &data) == Success && data && type == XA_STRING)
        {
            result = std::string(reinterpret_cast<const char*>(data), count);
        }
        // Outside the branch above, because Xlib can also return a buffer for a property of
        // another type.
        if (data)
            XFree(data);
        return result;
    }

    uint32_t rootPixel() { return painter_->pixels(Rect::makeXYWH(10, 10, 1, 1)).front(); }

    std::unique_ptr<test::XvfbServer> xvfb_;
    std::unique_ptr<test::Painter> painter_;
    Pixmap wallpaper_ = 0;
};

} // namespace

TEST_F(DesktopEnvironmentWinTest, WishesAreAppliedAndReverted)
{
    setWallpaper();
    // The antialias entry stands in the middle, so a change of its position shows up in the
    // comparisons below.
    const std::string original = "Xft.dpi:\t96\nXft.antialias:\t1\nXcursor.size:\t24\n";
    setResources(original);
    ASSERT_EQ(rootPixel(), kWallpaperColor);

    {
        DesktopEnvironmentWin environment(nullptr);

        // Wishes to keep things as they are touch nothing.
        environment.setWallpaper(true);
        environment.setFontSmoothing(true);
        EXPECT_EQ(rootPixel(), kWallpaperColor);
        EXPECT_EQ(resources(), original);

        environment.setWallpaper(false);
        EXPECT_EQ(rootPixel(), 0u);
        EXPECT_EQ(resources(), original);

        environment.setFontSmoothing(false);
        EXPECT_EQ(rootPixel(), 0u);
        // The old antialias entry is taken out and the new one appended; the other lines keep
        // their order.
        EXPECT_EQ(resources(), "Xft.dpi:\t96\nXcursor.size:\t24\nXft.antialias:\t0\n");

        // X offers no effects setting: nothing else changes.
        environment.setEffects(false);
        EXPECT_EQ(rootPixel(), 0u);

        // Changing one wish back reverts and applies the others again.
        environment.setWallpaper(true);
        EXPECT_EQ(rootPixel(), kWallpaperColor);
        EXPECT_EQ(resources(), "Xft.dpi:\t96\nXcursor.size:\t24\nXft.antialias:\t0\n");
        environment.setWallpaper(false);
        EXPECT_EQ(rootPixel(), 0u);
    }

    EXPECT_EQ(rootPixel(), kWallpaperColor);
    // The text must match to the byte: turning the value back to 1 in place would leave the
    // antialias line last and fail here.
    EXPECT_EQ(resources(), original);
}

TEST_F(DesktopEnvironmentWinTest, NothingToChangeIsNotChanged)
{
    // No wallpaper announced, no resource database.
    painter_->fill(Rect::makeXYWH(0, 0, 64, 64), 0x00FF00);
    const uint32_t before = rootPixel();
    {
        DesktopEnvironmentWin environment(nullptr);
        environment.setWallpaper(false);
        EXPECT_EQ(rootPixel(), before);

        environment.setFontSmoothing(false);
        // Without a database the property is created with just this entry.
        EXPECT_EQ(resources(), "Xft.antialias:\t0\n");
    }
    // The revert has to delete the property; an empty string left behind would not equal nullopt.
    EXPECT_EQ(resources(), std::nullopt);

    // A database that someone changed while the wish held is left to them.
    {
        DesktopEnvironmentWin environment(nullptr);
        environment.setFontSmoothing(false);
        // This comes while the environment still holds its wish, so at the end of the scope the
        // property no longer has the text the wish produced. A revert that ignored this would
        // delete it, as in the block above.
        setResources("Xft.antialias:\t1\n");
    }
    EXPECT_EQ(resources(), "Xft.antialias:\t1\n");
}

} // namespace base
