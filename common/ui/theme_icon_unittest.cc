#include "common/ui/theme_icon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace common {

namespace {

// Whether |icon| paints something at 16 x 16 (not an empty or fully transparent picture).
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

// An icon theme of the test's own with one icon, made the current theme while it lives.
class ScopedIconTheme
{
public:
    ScopedIconTheme()
        : paths_(QIcon::themeSearchPaths()),
          theme_(QIcon::themeName()),
          fallback_(QIcon::fallbackThemeName())
    {
        QDir root(dir_.path());
        root.mkpath(QStringLiteral("Test/scalable/devices"));
        QFile index(root.filePath(QStringLiteral("Test/index.theme")));
        index.open(QFile::WriteOnly);
        index.write("[Icon Theme]\nName=Test\nDirectories=scalable/devices\n\n"
                    "[scalable/devices]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        QFile icon(root.filePath(QStringLiteral("Test/scalable/devices/video-display-symbolic.svg")));
        icon.open(QFile::WriteOnly);
        icon.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                   "<rect width=\"16\" height=\"16\" fill=\"#ff0000\"/></svg>");

        QIcon::setThemeSearchPaths({ dir_.path() });
        QIcon::setFallbackThemeName(QStringLiteral("Test"));
        QIcon::setThemeName(QStringLiteral("Test"));
    }

    ~ScopedIconTheme()
    {
        QIcon::setThemeSearchPaths(paths_);
        QIcon::setFallbackThemeName(fallback_);
        QIcon::setThemeName(theme_);
    }

private:
    QTemporaryDir dir_;
    const QStringList paths_;
    const QString theme_;
    const QString fallback_;
};

QApplication* application()
{
    static int argc = 1;
    static char name[] = "common_ui_unittests";
    static char* argv[] = { name, nullptr };
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return existing;
    return new QApplication(argc, argv);
}

} // namespace

TEST(ThemeIconTest, OwnDrawingsStandInForEveryWindowImage)
{
    application();

    // The images of the main windows, the tray, the notifier and the account dialog.
    const char* const images[] = {
        "main.ico", "main.png", "monitor.png", "monitor-keyboard.png", "folder-stand.png",
        "computer_info.png", "text-chat.png", "check-all.png", "check-none.png", "settings.png",
        "gear-pencil.png", "exit.png", "about.png", "lifebuoy.png", "arrow-circle-double.png",
        "cross-script.png", "tick.png", "user-photo.png", "user.png", "user-disabled.png",
        "control-pause.png", "control-start.png", "control-stop.png", "mouse-lock.png",
        "mouse-unlock.png", "keyboard.png", "keyboard-lock.png", "headphone.png",
        "arrow-left-gray.png", "arrow-right-gray.png", "key.png", "locale.png", "question.png",
        "plus.png", "minus.png", "pencil.png", "computer-cloud.png", "user-plus.png",
        "user-minus.png", "user-pencil.png",
    };

    for (const char* image : images)
    {
        const QString path = QStringLiteral(":/img/") + QString::fromLatin1(image);
        const QString own = ownImage(path);
        EXPECT_TRUE(own.endsWith(QLatin1String(".svg"))) << image;
        EXPECT_TRUE(paints(QIcon(own))) << image;
        EXPECT_TRUE(paints(themeIcon(path))) << image;
    }

    // An image without a drawing of its own comes as it is.
    EXPECT_EQ(ownImage(QStringLiteral(":/img/globe-green.png")),
              QStringLiteral(":/img/globe-green.png"));
}

TEST(ThemeIconTest, TheDesktopThemeComesFirst)
{
    application();

    {
        ScopedIconTheme theme;
        // The theme has a display icon: it is used, red as the theme draws it.
        const QIcon monitor = themeIcon(QStringLiteral(":/img/monitor.png"));
        EXPECT_EQ(monitor.name(), QStringLiteral("video-display-symbolic"));
        EXPECT_EQ(monitor.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(255, 0, 0));

        // It has no folder icon: the own drawing stands in.
        const QIcon folder = themeIcon(QStringLiteral(":/img/folder-stand.png"));
        EXPECT_TRUE(folder.name().isEmpty());
        EXPECT_TRUE(paints(folder));
    }
}

} // namespace common
