#ifndef CLIENT_UI_DESKTOP_GEOMETRY_H
#define CLIENT_UI_DESKTOP_GEOMETRY_H

#include <QPoint>
#include <QSize>

#include <optional>

namespace client {

// The arithmetic of the desktop view: how the remote screen is scaled into the window, how local
// positions become remote ones and back, how cursor images follow the local screen's resolution,
// and where the floating panel sits. Pure functions, so the window's rules are tested apart.
class DesktopGeometry
{
public:
    static constexpr int kFitWindow = -1;
    static constexpr int kAutoScrollMargin = 80;
    static constexpr int kAutoScrollStep = 10;

    // The size of the picture for |scale| percent (or kFitWindow: the window's size), keeping
    // the screen's aspect ratio. Empty for an empty screen.
    static QSize desktopSize(const QSize& screen_size, const QSize& window_size, int scale);

    // A position in the widget as a remote screen position; empty without a frame.
    static std::optional<QPoint> toRemote(const QPoint& local, const QSize& widget_size,
                                          const QSize& frame_size);

    // A remote cursor position on the widget, clamped to it; empty without a frame.
    static std::optional<QPoint> toLocal(const QPoint& remote, const QSize& widget_size,
                                         const QSize& frame_size);

    struct CursorScale
    {
        QSize size;
        QPoint hotspot;
    };
    // A cursor made for |cursor_dpi| shown on a screen of |screen_dpi|.
    static CursorScale scaleCursor(const QSize& size, const QPoint& hotspot,
                                   const QPoint& cursor_dpi, const QPoint& screen_dpi);

    // Pixels to scroll per tick for a pointer at |cursor| in a visible area of |visible_size|
    // showing a picture of |desktop_size|.
    static QPoint autoScrollDelta(const QPoint& cursor, const QSize& visible_size,
                                  const QSize& desktop_size);

    // Left edge of the panel whose centre sits at |pos_x_percent| of the window, kept inside it.
    static int panelX(int pos_x_percent, int window_width, int panel_width);
    // The centre, in percent of the window width, of a panel dragged to |x|.
    static int panelPosPercent(int x, int window_width, int panel_width);

private:
    DesktopGeometry() = delete;
};

} // namespace client

#endif // CLIENT_UI_DESKTOP_GEOMETRY_H
