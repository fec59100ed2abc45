/*
 * Maps a session type to an English source text and translates it at the time of the call, so a
 * name fetched after a language change comes in the new language.
 */
#include "common/ui/session_type.h"

#include <QCoreApplication>

namespace common {

QString sessionTypeToLocalizedString(proto::SessionType session_type)
{
    const char* text = nullptr;

    switch (session_type)
    {
        case proto::SESSION_TYPE_DESKTOP_MANAGE:
            // The macro only marks the text for the translation tools and yields it unchanged; its
            // context must match the one given to translate() below, or the lookup finds nothing.
            text = QT_TRANSLATE_NOOP("SessionType", "Desktop Manage");
            break;
        case proto::SESSION_TYPE_DESKTOP_VIEW:
            text = QT_TRANSLATE_NOOP("SessionType", "Desktop View");
            break;
        case proto::SESSION_TYPE_FILE_TRANSFER:
            text = QT_TRANSLATE_NOOP("SessionType", "File Transfer");
            break;
        case proto::SESSION_TYPE_SYSTEM_INFO:
            text = QT_TRANSLATE_NOOP("SessionType", "System Information");
            break;
        case proto::SESSION_TYPE_TEXT_CHAT:
            text = QT_TRANSLATE_NOOP("SessionType", "Text Chat");
            break;
        default:
            // Leaves here because text is still null and there is nothing to translate.
            return QString();
    }

    return QCoreApplication::translate("SessionType", text);
}

} // namespace common
