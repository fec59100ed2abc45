#include "client/ui/file_util.h"

#include <QHash>
#include <QMimeDatabase>

namespace client {

namespace {

// Qt looks in the platform's theme first; without a desktop that may be an empty one.
QIcon themeIcon(const QString& name)
{
    static bool theme_checked = false;
    if (!theme_checked)
    {
        theme_checked = true;
        if (!QIcon::hasThemeIcon(QStringLiteral("folder")))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    return QIcon::fromTheme(name);
}

QIcon documentIcon()
{
    return themeIcon(QStringLiteral("text-x-generic"));
}

} // namespace

QIcon stockIcon(StockIconId icon_id)
{
    QString name;
    switch (icon_id)
    {
        case SIID_FOLDER: name = QStringLiteral("folder"); break;
        case SIID_DRIVEREMOVE: name = QStringLiteral("drive-removable-media"); break;
        case SIID_DRIVEFIXED: name = QStringLiteral("drive-harddisk"); break;
        case SIID_DRIVENET: name = QStringLiteral("folder-remote"); break;
        case SIID_DRIVECD: name = QStringLiteral("drive-optical"); break;
        case SIID_DRIVERAM: name = QStringLiteral("media-flash"); break;
        case SIID_DESKTOPPC: name = QStringLiteral("user-desktop"); break;
        default: break;
    }

    QIcon icon;
    if (!name.isEmpty())
        icon = themeIcon(name);
    if (icon.isNull())
        icon = documentIcon();
    return icon;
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
        default: return stockIcon(SIID_DRIVEFIXED);
    }
}

std::pair<QIcon, QString> fileIconAndType(const QString& file_name)
{
    static QHash<QString, std::pair<QIcon, QString>> cache;

    const int dot = file_name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? file_name.mid(dot + 1).toLower() : QString();

    auto cached = cache.constFind(extension);
    if (cached != cache.constEnd())
        return cached.value();

    static const QMimeDatabase mime_database;
    const QMimeType mime_type =
        mime_database.mimeTypeForFile(file_name, QMimeDatabase::MatchExtension);

    QIcon icon = themeIcon(mime_type.iconName());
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
    static const QHash<QString, QString> names = {
        { QStringLiteral(":/img/folder-up.png"), QStringLiteral("go-up") },
        { QStringLiteral(":/img/arrow-circle-double.png"), QStringLiteral("view-refresh") },
        { QStringLiteral(":/img/folder-plus.png"), QStringLiteral("folder-new") },
        { QStringLiteral(":/img/cross-script.png"), QStringLiteral("edit-delete") },
        { QStringLiteral(":/img/arrow-045.png"), QStringLiteral("go-next") },
        { QStringLiteral(":/img/computer.png"), QStringLiteral("computer") },
        { QStringLiteral(":/img/folder.png"), QStringLiteral("folder") },
        { QStringLiteral(":/img/document.png"), QStringLiteral("text-x-generic") },
    };

    QIcon icon = themeIcon(names.value(resource_name));
    if (icon.isNull())
        icon = documentIcon();
    return icon;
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
