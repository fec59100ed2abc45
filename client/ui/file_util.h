#ifndef CLIENT_UI_FILE_UTIL_H
#define CLIENT_UI_FILE_UTIL_H

#include "proto/file_transfer.pb.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <utility>

namespace client {

// The stock pictures the file manager asks for, named as the system's stock icon identifiers.
enum StockIconId
{
    SIID_DOCNOASSOC = 0,
    SIID_FOLDER = 3,
    SIID_DRIVEREMOVE = 7,
    SIID_DRIVEFIXED = 8,
    SIID_DRIVENET = 9,
    SIID_DRIVECD = 11,
    SIID_DRIVERAM = 12,
    SIID_DESKTOPPC = 34
};

// From the icon theme; the program's own drawing when the theme has none. User-interface thread.
QIcon stockIcon(StockIconId icon_id);
QIcon driveIcon(proto::DriveList_Item::Type drive_type);

// The icon and type name of a file name, from its extension only (the file is never touched);
// cached by extension, since a listing asks for the same few again and again.
std::pair<QIcon, QString> fileIconAndType(const QString& file_name);

// A picture of the file manager by its resource name (":/img/folder-up.png"): the icon theme's
// where it has one, else the program's own drawing.
QIcon fileManagerIcon(const QString& resource_name);

// The characters no file name may hold, in the order the name editor lists them.
const QList<QChar>& invalidFileNameCharacters();

// 1 to 255 UTF-16 units, none of the characters above, and neither "." nor "..".
bool isValidFileName(const QString& name);

} // namespace client

#endif // CLIENT_UI_FILE_UTIL_H
