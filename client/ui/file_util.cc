/*
 * Picks icons and type names for the file manager, and checks file names. Every icon lookup first
 * passes through useInstalledIconTheme(), so the fallback theme is settled before any picture is
 * asked for. Drive types map to stock icons and stock icons to theme names; where the theme has no
 * picture, fileManagerIcon() supplies one by its resource name. fileIconAndType() keeps its
 * answers in a static cache without a lock, so it must stay on one thread.
 */
#include "client/ui/file_util.h"

#include "common/ui/theme_icon.h"

#include <QHash>
#include <QMimeDatabase>

namespace client {

namespace {

// Qt looks in the platform's theme first; without a desktop that may be an empty one.
void useInstalledIconTheme()
{
    // The static initializer runs once in the process, at the first icon request. "folder" serves
    // as the probe: a theme without it counts as missing.
    static const bool theme_checked = []() {
        if (!QIcon::hasThemeIcon(QStringLiteral("folder")))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    Q_UNUSED(theme_checked);
}

QIcon themeIcon(const QString& name)
{
    useInstalledIconTheme();
    return QIcon::fromTheme(name);
}

// Where the theme has no picture, the program's own.
QIcon documentIcon()
{
    return fileManagerIcon(QStringLiteral(":/img/document.png"));
}

} // namespace

QIcon stockIcon(StockIconId icon_id)
{
    // The theme's name and the program's own picture for a desktop without that theme.
    const char* name = nullptr;
    // The drive picture is the default, so that only the two folder-like entries below have to
    // replace it.
    const char* own = ":/img/drive.png";
    switch (icon_id)
    {
        case SIID_FOLDER: name = "folder"; own = ":/img/folder.png"; break;
        case SIID_DRIVEREMOVE: name = "drive-removable-media"; break;
        case SIID_DRIVEFIXED: name = "drive-harddisk"; break;
        case SIID_DRIVENET: name = "folder-remote"; break;
        case SIID_DRIVECD: name = "drive-optical"; break;
        case SIID_DRIVERAM: name = "media-flash"; break;
        case SIID_DESKTOPPC: name = "user-desktop"; own = ":/img/folder.png"; break;
        default: break;
    }

    // SIID_DOCNOASSOC and values not listed above leave the name null and get the document
    // picture.
    if (!name)
        return documentIcon();
    const QIcon icon = themeIcon(QString::fromLatin1(name));
    return icon.isNull() ? fileManagerIcon(QString::fromLatin1(own)) : icon;
}

QIcon driveIcon(proto::DriveList_Item::Type drive_type)
{
    switch (drive_type)
    {
        case proto::DriveList_Item::TYPE_CDROM: return stockIcon(SIID_DRIVECD);
        case proto::DriveList_Item::TYPE_REMOVABLE: return stockIcon(SIID_DRIVEREMOVE);
        case proto::DriveList_Item::TYPE_REMOTE: return stockIcon(SIID_DRIVENET);
        case proto::DriveList_Item::TYPE_RAM: return stockIcon(SIID_DRIVERAM);
        case proto::DriveList_Item::TYPE_HOME_FOLDER: return stockIcon(SIID_FOLDER);
        case proto::DriveList_Item::TYPE_DESKTOP_FOLDER: return stockIcon(SIID_DESKTOPPC);
        // Fixed disks and types this switch does not know share the hard disk picture.
        default: return stockIcon(SIID_DRIVEFIXED);
    }
}

std::pair<QIcon, QString> fileIconAndType(const QString& file_name)
{
    static QHash<QString, std::pair<QIcon, QString>> cache;

    const int dot = file_name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 starts a hidden name, not an extension: ".profile" gives an empty
    // string, while "Photo.JPG" gives "jpg".
    const QString extension = dot > 0 ? file_name.mid(dot + 1).toLower() : QString();

    auto cached = cache.constFind(extension);
    if (cached != cache.constEnd())
        return cached.value();

    static const QMimeDatabase mime_database;
    const QMimeType mime_type =
        mime_database.mimeTypeForFile(file_name, QMimeDatabase::MatchExtension);

    QIcon icon = themeIcon(mime_type.iconName());
    // The specific icon is tried first, then the one of the wider family, then the document
    // picture, so the result has an icon even for an unknown type.
    if (icon.isNull())
        icon = themeIcon(mime_type.genericIconName());
    if (icon.isNull())
        icon = documentIcon();

    std::pair<QIcon, QString> result(icon, mime_type.comment());
    cache.insert(extension, result);
    return result;
}

QIcon fileManagerIcon(const QString& resource_name)
{
    useInstalledIconTheme();
    return common::themeIcon(resource_name);
}

const QList<QChar>& invalidFileNameCharacters()
{
    // The only characters a Linux name cannot hold.
    static const QList<QChar> characters = { QLatin1Char('/'), QChar(0) };
    return characters;
}

bool isValidFileName(const QString& name)
{
    // The limit is in bytes of the name as stored.
    if (name.isEmpty() || name.toUtf8().size() > 255)
        return false;

    for (const QChar& character : invalidFileNameCharacters())
    {
        if (name.contains(character))
            return false;
    }

    return name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace client
