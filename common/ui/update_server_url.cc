/*
 * Turns an update server setting into a URL and decides which schemes may be fetched for it: https
 * in any case, http when the setting spells it out.
 */
#include "common/ui/update_server_url.h"

namespace common {

QUrl updateServerUrl(const QString& setting)
{
    const QString text = setting.trimmed();
    // Without the added scheme, updates.example:8080 would be read as a scheme and a path.
    QUrl url = text.contains(QLatin1String("://"))
        ? QUrl(text, QUrl::TolerantMode)
        : QUrl(QLatin1String("https://") + text, QUrl::TolerantMode);

    if (!url.isValid() || url.host().isEmpty() || !isAllowedUpdateUrl(url, setting))
        return QUrl();
    return url;
}

bool updateServerAllowsHttp(const QString& setting)
{
    return setting.trimmed().startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

bool isAllowedUpdateUrl(const QUrl& url, const QString& setting)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && updateServerAllowsHttp(setting);
}

} // namespace common
