#ifndef COMMON_UI_ICON_THEME_TEST_UTIL_H
#define COMMON_UI_ICON_THEME_TEST_UTIL_H

#include <QIcon>
#include <QStringList>
#include <QTemporaryDir>

namespace common {

// An icon theme of the test's own, made the current theme while this lives: it holds the named
// icons (each a red 16 x 16 square) and nothing else, so with none the program's own drawings
// show as on a desktop without an icon theme.
class ScopedIconTheme
{
public:
    explicit ScopedIconTheme(const QStringList& icons = {});
    ~ScopedIconTheme();

private:
    QTemporaryDir dir_;
    const QStringList paths_;
    const QString theme_;
    const QString fallback_;
};

// Whether |icon| paints something at 16 x 16 (not an empty or fully transparent picture).
bool paints(const QIcon& icon);

// Whether two icons draw the same 16 x 16 picture.
bool drawsAlike(const QIcon& first, const QIcon& second);

} // namespace common

#endif // COMMON_UI_ICON_THEME_TEST_UTIL_H
