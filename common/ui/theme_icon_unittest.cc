#include "common/ui/theme_icon.h"

#include "common/ui/icon_theme_test_util.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace common {

namespace {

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
        // The system-information viewer.
        "computer.png", "motherboard.png", "graphic-card.png", "printer.png", "power-supply.png",
        "operating-system.png", "applications.png", "gear.png", "block.png", "document-list.png",
        "license-key.png", "servers-network.png", "folder-share.png", "processor.png", "bios.png",
        "memory.png", "drive.png", "disk.png", "information.png", "warning.png", "error.png",
        // The file manager.
        "folder-up.png", "folder-plus.png", "arrow-045.png", "folder.png", "document.png",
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
        ScopedIconTheme theme({ QStringLiteral("video-display-symbolic") });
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
