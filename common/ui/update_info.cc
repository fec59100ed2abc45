/*
 * Turns the update server's XML reply into an UpdateInfo and decides whether it offers a newer
 * version. Parsing walks the tokens once and picks known elements by name at whatever depth they
 * stand, so a repeated element overwrites the earlier one. The record becomes valid after the
 * whole buffer has parsed without error, and the version comparison relies on that.
 */
#include "common/ui/update_info.h"

#include "base/logging.h"

#include <QXmlStreamReader>

#include <cctype>

namespace common {

namespace {

// Gives 32 bytes for exactly 64 hex digits, otherwise an empty array. Each digit is checked
// because fromHex() skips invalid characters and would return a shorter hash.
QByteArray parseSha256(const QString& text)
{
    const QByteArray hex = text.trimmed().toLatin1();
    if (hex.size() != 64)
        return QByteArray();
    for (char c : hex)
    {
        // The cast matters: isxdigit() is undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return QByteArray();
    }
    return QByteArray::fromHex(hex);
}

} // namespace

// static
UpdateInfo UpdateInfo::fromXml(const QByteArray& buffer)
{
    UpdateInfo update_info;
    if (buffer.isEmpty())
        return update_info;

    QXmlStreamReader xml(buffer);

    while (!xml.atEnd() && !xml.hasError())
    {
        QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartDocument || token != QXmlStreamReader::StartElement)
            continue;

        if (xml.name() == QLatin1String("update"))
            continue;

        while (xml.tokenType() != QXmlStreamReader::EndElement && !xml.atEnd() &&
               !xml.hasError())
        {
            if (xml.tokenType() == QXmlStreamReader::StartElement)
            {
                const QString name = xml.name().toString();
                if (name == QLatin1String("version") || name == QLatin1String("description") ||
                    name == QLatin1String("url") || name == QLatin1String("forceupdate") ||
                    name == QLatin1String("sha256"))
                {
                    QString value;
                    // An empty element has its end tag next, so the value stays empty and replaces
                    // what an earlier element had set.
                    if (xml.readNext() == QXmlStreamReader::Characters)
                        value = xml.text().toString();

                    if (name == QLatin1String("version"))
                        update_info.version_ = base::Version(value.toStdString());
                    else if (name == QLatin1String("description"))
                        update_info.description_ = value;
                    else if (name == QLatin1String("url"))
                        update_info.url_ = QUrl(value, QUrl::TolerantMode);
                    else if (name == QLatin1String("forceupdate"))
                        update_info.force_update_ = value;
                    else
                        update_info.sha256_ = parseSha256(value);
                }
            }
            xml.readNext();
        }
    }

    if (xml.hasError())
    {
        // Fields read before the error stay set: a reply cut off after version 2.10.1 still
        // carries that version, so callers must look at isValid().
        LOG(WARNING) << "Error parsing XML: " << xml.errorString().toStdString();
        return update_info;
    }

    update_info.valid_ = true;
    return update_info;
}

bool UpdateInfo::hasUpdateOver(const base::Version& current) const
{
    return valid_ && version_.isValid() && version_.compare(current) > 0;
}

} // namespace common
