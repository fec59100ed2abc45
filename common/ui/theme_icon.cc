/*
 * Picks the picture for an image path by reducing it to its base name, which serves two lookups:
 * an SVG of that name among the resources, and a row of the table below that leads to a desktop
 * theme icon. themeIcon() builds its fallback through ownImage() first and then tries the theme,
 * so an image absent from the table or from the theme still comes out as the program's drawing or
 * as the original path.
 */
#include "common/ui/theme_icon.h"

#include "common/ui/resources.h"

#include <QFileInfo>

#include <cstring>

namespace common {

namespace {

struct ThemeName
{
    const char* image; // Base name of the program's image.
    const char* theme; // Name in the freedesktop icon themes.
};

// Image names are compared in full and with case, without folder or extension. A theme name may
// serve several images: "folder" and "folder-stand" both lead to "folder-symbolic". An image with
// no row, such as "motherboard", gets its ownImage() picture whatever the theme.
constexpr ThemeName kThemeNames[] = {
    { "about", "help-about-symbolic" },
    { "applications", "view-app-grid-symbolic" },
    { "arrow-045", "send-to-symbolic" },
    { "arrow-circle-double", "view-refresh-symbolic" },
    { "arrow-left-gray", "go-previous-symbolic" },
    { "arrow-right-gray", "go-next-symbolic" },
    { "bios", "application-x-firmware-symbolic" },
    { "block", "utilities-terminal-symbolic" },
    { "check-all", "edit-select-all-symbolic" },
    { "check-none", "edit-clear-all-symbolic" },
    { "computer", "computer-symbolic" },
    { "computer-cloud", "network-server-symbolic" },
    { "computer_info", "computer-symbolic" },
    { "control-pause", "media-playback-pause-symbolic" },
    { "control-start", "media-playback-start-symbolic" },
    { "control-stop", "media-playback-stop-symbolic" },
    { "cross-script", "process-stop-symbolic" },
    { "disk", "document-save-symbolic" },
    { "document", "text-x-generic-symbolic" },
    { "document-list", "view-list-symbolic" },
    { "drive", "drive-harddisk-symbolic" },
    { "error", "dialog-error-symbolic" },
    { "exit", "application-exit-symbolic" },
    { "folder", "folder-symbolic" },
    { "folder-plus", "folder-new-symbolic" },
    { "folder-share", "folder-publicshare-symbolic" },
    { "folder-stand", "folder-symbolic" },
    { "folder-up", "go-up-symbolic" },
    { "gear", "emblem-system-symbolic" },
    { "gear-pencil", "document-properties-symbolic" },
    { "headphone", "audio-headphones-symbolic" },
    { "information", "dialog-information-symbolic" },
    { "key", "dialog-password-symbolic" },
    { "keyboard", "input-keyboard-symbolic" },
    { "license-key", "dialog-password-symbolic" },
    { "lifebuoy", "help-browser-symbolic" },
    { "locale", "preferences-desktop-locale-symbolic" },
    { "minus", "list-remove-symbolic" },
    { "monitor", "video-display-symbolic" },
    { "monitor-keyboard", "input-keyboard-symbolic" },
    { "mouse-unlock", "input-mouse-symbolic" },
    { "pencil", "document-edit-symbolic" },
    { "plus", "list-add-symbolic" },
    { "power-supply", "ac-adapter-symbolic" },
    { "printer", "printer-symbolic" },
    { "question", "dialog-question-symbolic" },
    { "servers-network", "network-wired-symbolic" },
    { "settings", "preferences-system-symbolic" },
    { "text-chat", "chat-message-new-symbolic" },
    { "tick", "emblem-ok-symbolic" },
    { "user", "avatar-default-symbolic" },
    { "user-minus", "list-remove-symbolic" },
    { "user-pencil", "document-edit-symbolic" },
    { "user-plus", "list-add-symbolic" },
    { "warning", "dialog-warning-symbolic" },
};

// Drops the folder and everything from the last dot on: ":/img/arrow-045.png" gives "arrow-045".
QString baseName(const QString& image)
{
    return QFileInfo(image).completeBaseName();
}

} // namespace

QString ownImage(const QString& image)
{
    // Has to come before the lookup: exists() finds only registered resources, and a drawing not
    // yet registered would be passed over in favour of |image|.
    initCommonUiResources();
    const QString drawing = QStringLiteral(":/img/") + baseName(image) + QStringLiteral(".svg");
    return QFileInfo::exists(drawing) ? drawing : image;
}

QIcon themeIcon(const QString& image)
{
    const QIcon fallback(ownImage(image));
    // Kept in a variable because constData() points into it throughout the loop.
    const QByteArray base = baseName(image).toUtf8();
    for (const ThemeName& entry : kThemeNames)
    {
        if (std::strcmp(entry.image, base.constData()) == 0)
            return QIcon::fromTheme(QString::fromLatin1(entry.theme), fallback);
    }
    return fallback;
}

} // namespace common
