#ifndef COMMON_UI_THEME_ICON_H
#define COMMON_UI_THEME_ICON_H

#include <QIcon>
#include <QString>

namespace common {

// The icon of one of the program's images, given by its resource path (":/img/monitor.png"): the
// desktop icon theme's matching icon where the theme has one, else the program's own drawing
// (":/img/monitor.svg"), so the windows look alike with and without that theme. Images without
// a drawing of their own come as they are.
QIcon themeIcon(const QString& image);

// The own drawing that stands in for |image| (its resource path), or |image| itself.
QString ownImage(const QString& image);

} // namespace common

#endif // COMMON_UI_THEME_ICON_H
