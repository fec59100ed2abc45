/*
 * Registers the format name with empty bytes, enough for hasFormat to find it.
 */
#include "client/ui/file_mime_data.h"

namespace client {

void FileMimeData::setMimeType(const QString& mime_type)
{
    mime_type_ = mime_type;
    setData(mime_type_, QByteArray());
}

} // namespace client
