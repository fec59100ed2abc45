/*
 * Checks the geometry functions with fixed numbers, without a window or an application object.
 * Most expected values are chosen where truncation, clamping or a tie between the axes decides the
 * result, so a switch to rounding would show up here. Table-driven cases list input and expected
 * output side by side.
 */
#include "client/ui/desktop_geometry.h"

#include <gtest/gtest.h>

namespace client {

TEST(DesktopGeometryTest, MouseMappingOfAHalfSizeView)
{
    const QSize frame(1920, 1080);
    struct Case
    {
        QSize widget;
        QPoint local;
        QPoint remote;
    };
    // The 960x540 rows double every coordinate, so the last pixel 959 maps to 1918 and not to
    // 1919. The 1280x720 rows use a factor of 1.5, where 640 gives exactly 960 and 1 gives 1.5,
    // cut to 1.
    const Case cases[] = {
        { { 960, 540 }, { 480, 270 }, { 960, 540 } },
        { { 960, 540 }, { 0, 0 }, { 0, 0 } },
        { { 960, 540 }, { 959, 539 }, { 1918, 1078 } },
        { { 960, 540 }, { 1, 1 }, { 2, 2 } },
        // Taller than the aspect ratio: the smaller scale (50 %) wins.
        { { 960, 600 }, { 480, 270 }, { 960, 540 } },
        { { 1920, 1080 }, { 1919, 1079 }, { 1919, 1079 } },
        { { 1280, 720 }, { 640, 360 }, { 960, 540 } },
        { { 1280, 720 }, { 1, 1 }, { 1, 1 } },
    };
    for (const Case& c : cases)
    {
        std::optional<QPoint> remote = DesktopGeometry::toRemote(c.local, c.widget, frame);
        // Stops before the dereference below if a valid frame unexpectedly yields no position.
        ASSERT_TRUE(remote.has_value());
        EXPECT_EQ(*remote, c.remote) << c.widget.width() << "x" << c.widget.height() << " at "
                                     << c.local.x() << "," << c.local.y();
    }

    // A default QSize is -1 by -1, so it counts as having no frame.
    EXPECT_FALSE(DesktopGeometry::toRemote(QPoint(1, 1), QSize(960, 540), QSize()).has_value());
}

TEST(DesktopGeometryTest, CursorPositionIsScaledAndClamped)
{
    const QSize frame(1920, 1080);
    EXPECT_EQ(*DesktopGeometry::toLocal(QPoint(960, 540), QSize(960, 540), frame), QPoint(480, 270));
    // Both axes leave the widget in opposite directions: 5000 scales to 2500 and is cut to 960,
    // while -7 is raised to 0.
    EXPECT_EQ(*DesktopGeometry::toLocal(QPoint(5000, -7), QSize(960, 540), frame), QPoint(960, 0));
    EXPECT_FALSE(DesktopGeometry::toLocal(QPoint(1, 1), QSize(960, 540), QSize(0, 0)).has_value());
}

TEST(DesktopGeometryTest, DesktopSizeByScale)
{
    const QSize screen(1920, 1080);
    // -1 is kFitWindow. The width limits the picture, and 1000 * 1080 / 1920 = 562.5 is cut to
    // 562.
    EXPECT_EQ(DesktopGeometry::desktopSize(screen, QSize(1000, 1000), -1), QSize(1000, 562));
    // With a percentage the window size has no influence: 100 % gives the full screen size even in
    // a smaller window.
    EXPECT_EQ(DesktopGeometry::desktopSize(screen, QSize(1000, 1000), 100), QSize(1920, 1080));
    EXPECT_EQ(DesktopGeometry::desktopSize(screen, QSize(1000, 1000), 50), QSize(960, 540));
    EXPECT_EQ(DesktopGeometry::desktopSize(QSize(1366, 768), QSize(10, 10), 70), QSize(955, 537));
    // One zero side is enough to make the screen count as empty.
    EXPECT_FALSE(DesktopGeometry::desktopSize(QSize(0, 768), QSize(10, 10), 70).isValid());
}

TEST(DesktopGeometryTest, CursorFollowsTheLocalResolution)
{
    struct Case
    {
        QSize size;
        QPoint hotspot;
        QPoint cursor_dpi;
        QPoint screen_dpi;
        QSize expected_size;
        QPoint expected_hotspot;
    };
    // The rows cover enlarging, equal resolutions, shrinking, and the lower limit of one pixel. In
    // the first row the hotspot 5,7 times 1.5 is 7.5,10.5 and is cut to 7,10.
    const Case cases[] = {
        { { 32, 32 }, { 5, 7 }, { 96, 96 }, { 144, 144 }, { 48, 48 }, { 7, 10 } },
        { { 32, 32 }, { 5, 7 }, { 96, 96 }, { 96, 96 }, { 32, 32 }, { 5, 7 } },
        { { 48, 48 }, { 9, 9 }, { 144, 144 }, { 96, 96 }, { 32, 32 }, { 6, 6 } },
        { { 1, 1 }, { 0, 0 }, { 192, 192 }, { 96, 96 }, { 1, 1 }, { 0, 0 } },
    };
    for (const Case& c : cases)
    {
        DesktopGeometry::CursorScale result =
            DesktopGeometry::scaleCursor(c.size, c.hotspot, c.cursor_dpi, c.screen_dpi);
        EXPECT_EQ(result.size, c.expected_size);
        EXPECT_EQ(result.hotspot, c.expected_hotspot);
    }
}

TEST(DesktopGeometryTest, AutoScrollOnlyWhereThePictureIsLarger)
{
    const QSize visible(800, 600);
    // With a margin of 80 the right zone starts beyond 720, so 790 scrolls by 10, while 300 lies
    // between the vertical zones.
    EXPECT_EQ(DesktopGeometry::autoScrollDelta(QPoint(790, 300), visible, QSize(1920, 1080)),
              QPoint(10, 0));
    // Near the top left corner both axes scroll at once, each by its own step.
    EXPECT_EQ(DesktopGeometry::autoScrollDelta(QPoint(10, 10), visible, QSize(1920, 1080)),
              QPoint(-10, -10));
    EXPECT_EQ(DesktopGeometry::autoScrollDelta(QPoint(400, 300), visible, QSize(1920, 1080)),
              QPoint(0, 0));
    // Width fits: only the vertical axis scrolls.
    EXPECT_EQ(DesktopGeometry::autoScrollDelta(QPoint(790, 590), visible, QSize(800, 1080)),
              QPoint(0, 10));
}

// The last check goes through both directions: a panel at 300 has its centre at 400 of 1000, which
// is 40 %. In a 2000 wide window that is 800, less half the panel, so 700.
TEST(DesktopGeometryTest, PanelStaysInsideTheWindow)
{
    EXPECT_EQ(DesktopGeometry::panelX(50, 1000, 200), 400);
    EXPECT_EQ(DesktopGeometry::panelX(0, 1000, 200), 0);
    EXPECT_EQ(DesktopGeometry::panelX(100, 1000, 200), 800);
    EXPECT_EQ(DesktopGeometry::panelPosPercent(-50, 1000, 200), 10);
    // The drag is clamped to 800 first; adding half the panel gives 900 of 1000, so 90 %.
    EXPECT_EQ(DesktopGeometry::panelPosPercent(5000, 1000, 200), 90);
    // After a resize the panel keeps its relative place.
    EXPECT_EQ(DesktopGeometry::panelX(DesktopGeometry::panelPosPercent(300, 1000, 200), 2000, 200),
              700);
}

} // namespace client
