/*
 * Gives icon tests a known theme: the constructor writes a small one into a temporary directory
 * and points QIcon's process-wide settings at it, and the destructor puts the earlier settings
 * back. Because those settings are global, overlapping instances must end in reverse order of
 * creation. The two free functions render icons at 16 x 16 and compare or inspect the pixels.
 */
#include "common/ui/icon_theme_test_util.h"

#include <QDir>
#include <QFile>
#include <QImage>

namespace common {

ScopedIconTheme::ScopedIconTheme(const QStringList& icons)
    : paths_(QIcon::themeSearchPaths()),
      theme_(QIcon::themeName()),
      fallback_(QIcon::fallbackThemeName())
{
    QDir root(dir_.path());
    root.mkpath(QStringLiteral("Test/scalable/devices"));
    QFile index(root.filePath(QStringLiteral("Test/index.theme")));
    index.open(QFile::WriteOnly);
    // MinSize and MaxSize let one SVG serve sizes from 8 to 512, including the 16 used below. The
    // directory named here must match the one created above.
    index.write("[Icon Theme]\nName=Test\nDirectories=scalable/devices\n\n"
                "[scalable/devices]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    for (const QString& name : icons)
    {
        QFile icon(root.filePath(QStringLiteral("Test/scalable/devices/") + name +
                                 QStringLiteral(".svg")));
        icon.open(QFile::WriteOnly);
        icon.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                   "<rect width=\"16\" height=\"16\" fill=\"#ff0000\"/></svg>");
    }

    QIcon::setThemeSearchPaths({ dir_.path() });
    // Without this, a name missing from the theme could be found in the earlier fallback theme.
    QIcon::setFallbackThemeName(QStringLiteral("Test"));
    QIcon::setThemeName(QStringLiteral("Test"));
}

ScopedIconTheme::~ScopedIconTheme()
{
    // The destructor body runs before dir_ is destroyed, so QIcon no longer points at the
    // directory when it is removed.
    QIcon::setThemeSearchPaths(paths_);
    QIcon::setFallbackThemeName(fallback_);
    QIcon::setThemeName(theme_);
}

bool paints(const QIcon& icon)
{
    const QImage image = icon.pixmap(16, 16).toImage();
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = 0; x < image.width(); ++x)
        {
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
        }
    }
    return false;
}

bool drawsAlike(const QIcon& first, const QIcon& second)
{
    // QImage comparison also requires equal formats, so both are brought to one first.
    const QImage one = first.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage two = second.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    // Two null images compare equal; the check keeps two empty icons from counting as alike.
    return !one.isNull() && one == two;
}

} // namespace common
