#ifndef COMMON_UI_UPDATE_SERVER_URL_H
#define COMMON_UI_UPDATE_SERVER_URL_H

#include <QString>
#include <QUrl>

namespace common {

// The update server address of a setting: an address without a scheme means https; http is
// accepted only when the setting says so. Any other scheme gives an invalid URL.
QUrl updateServerUrl(const QString& setting);

// Whether the setting names plain http explicitly (downloads may then use http too).
bool updateServerAllowsHttp(const QString& setting);

// Whether |url| may be fetched for an update found through |setting|.
bool isAllowedUpdateUrl(const QUrl& url, const QString& setting);

} // namespace common

#endif // COMMON_UI_UPDATE_SERVER_URL_H
