/*
 * Converts sizes and positions between the remote screen, the window and the floating panel. Each
 * function works from its arguments alone, so there is no shared state and no required order of
 * calls. Sizes that would lead to a division by zero are answered early with an empty or neutral
 * result. Fractions are cut off, not rounded, which the expected values in the tests depend on.
 */
#include "client/ui/desktop_geometry.h"

#include <algorithm>

namespace client {

// static
QSize DesktopGeometry::desktopSize(const QSize& screen_size, const QSize& window_size, int scale)
{
    if (screen_size.width() < 1 || screen_size.height() < 1)
        return QSize();

    QSize target = window_size;
    if (scale != kFitWindow)
    {
        // The percentage gives a bounding box, and scaled() then fits the exact aspect ratio into
        // it. For 1366x768 at 70 the box is 956x537, and the picture becomes 955x537.
        target = QSize(static_cast<int>(screen_size.width() * scale / 100.0),
                       static_cast<int>(screen_size.height() * scale / 100.0));
    }

    return screen_size.scaled(target, Qt::KeepAspectRatio);
}

// static
std::optional<QPoint> DesktopGeometry::toRemote(const QPoint& local, const QSize& widget_size,
                                                const QSize& frame_size)
{
    if (frame_size.width() < 1 || frame_size.height() < 1 || widget_size.width() < 1 ||
        widget_size.height() < 1)
    {
        return std::nullopt;
    }

    // The smaller of the two scales (the horizontal one when equal), taken as an exact ratio:
    // a rounded percentage would put a click on the centre of a 2/3 view one pixel short.
    const int64_t cross_x = static_cast<int64_t>(widget_size.width()) * frame_size.height();
    const int64_t cross_y = static_cast<int64_t>(widget_size.height()) * frame_size.width();
    // Comparing cross products compares the two scales without dividing. A 960x600 widget and a
    // 1920x1080 frame give 1036800 against 1152000, so the horizontal ratio 1920/960 applies to
    // both axes.
    const int64_t numerator = cross_x <= cross_y ? frame_size.width() : frame_size.height();
    const int64_t denominator = cross_x <= cross_y ? widget_size.width() : widget_size.height();

    // Multiplying first keeps the precision, in 64 bits to leave room for the product: 640 * 1920
    // / 1280 is 960. The result is not clamped to the frame.
    return QPoint(static_cast<int>(local.x() * numerator / denominator),
                  static_cast<int>(local.y() * numerator / denominator));
}

// static
std::optional<QPoint> DesktopGeometry::toLocal(const QPoint& remote, const QSize& widget_size,
                                               const QSize& frame_size)
{
    if (frame_size.width() < 1 || frame_size.height() < 1)
        return std::nullopt;

    // Each axis uses its own ratio here, unlike toRemote, which applies one ratio to both.
    const int x = static_cast<int>(
        static_cast<double>(widget_size.width()) * remote.x() / frame_size.width());
    const int y = static_cast<int>(
        static_cast<double>(widget_size.height()) * remote.y() / frame_size.height());

    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. The bound is the width itself, so 5000 on a 960 wide widget gives 960.
    return QPoint(std::clamp(x, 0, std::max(0, widget_size.width())),
                  std::clamp(y, 0, std::max(0, widget_size.height())));
}

// static
DesktopGeometry::CursorScale DesktopGeometry::scaleCursor(const QSize& size, const QPoint& hotspot,
                                                          const QPoint& cursor_dpi,
                                                          const QPoint& screen_dpi)
{
    // A cursor resolution below 1 cannot be divided by, so the image keeps its size.
    if (cursor_dpi == screen_dpi || cursor_dpi.x() < 1 || cursor_dpi.y() < 1)
        return { size, hotspot };

    const double factor_x = static_cast<double>(screen_dpi.x()) / cursor_dpi.x();
    const double factor_y = static_cast<double>(screen_dpi.y()) / cursor_dpi.y();

    // From 96 to 144 the factor is 1.5: size 32 becomes 48 and hotspot 5 becomes 7. The minimum of
    // 1 stops a tiny cursor from shrinking to nothing.
    return { QSize(std::max(1, static_cast<int>(size.width() * factor_x)),
                   std::max(1, static_cast<int>(size.height() * factor_y))),
             QPoint(static_cast<int>(hotspot.x() * factor_x),
                    static_cast<int>(hotspot.y() * factor_y)) };
}

// static
QPoint DesktopGeometry::autoScrollDelta(const QPoint& cursor, const QSize& visible_size,
                                        const QSize& desktop_size)
{
    QPoint delta(0, 0);

    if (visible_size.width() < desktop_size.width())
    {
        // The right edge is tested first, so it wins where the two margins overlap, in areas
        // narrower than 160 pixels.
        if (cursor.x() > visible_size.width() - kAutoScrollMargin)
            delta.setX(kAutoScrollStep);
        else if (cursor.x() < kAutoScrollMargin)
            delta.setX(-kAutoScrollStep);
    }

    if (visible_size.height() < desktop_size.height())
    {
        if (cursor.y() > visible_size.height() - kAutoScrollMargin)
            delta.setY(kAutoScrollStep);
        else if (cursor.y() < kAutoScrollMargin)
            delta.setY(-kAutoScrollStep);
    }

    return delta;
}

// static
int DesktopGeometry::panelX(int pos_x_percent, int window_width, int panel_width)
{
    // 50 % of 1000 with a 200 wide panel gives 500 - 100 = 400; 100 % gives 900 and is pulled back
    // to 800.
    int x = pos_x_percent * window_width / 100 - panel_width / 2;
    if (x < 0)
        x = 0;
    else if (x > window_width - panel_width)
        x = window_width - panel_width;
    return x;
}

// static
int DesktopGeometry::panelPosPercent(int x, int window_width, int panel_width)
{
    if (window_width < 1)
        return 50;
    // Clamping before the conversion limits the stored share to places the panel can take: dragged
    // to -50 it becomes 0, and the centre is at 10 %.
    x = std::clamp(x, 0, std::max(0, window_width - panel_width));
    return (x + panel_width / 2) * 100 / window_width;
}

} // namespace client
