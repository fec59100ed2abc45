#ifndef COMMON_UI_UPDATE_INFO_H
#define COMMON_UI_UPDATE_INFO_H

#include "base/version.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace common {

// What the update server says about the newest version of a package. The reply is XML:
//   <update><version>2.10.1</version><description>...</description><url>https://...</url>
//   <forceupdate>false</forceupdate><sha256>64 hex digits of the installer</sha256></update>
class UpdateInfo
{
public:
    UpdateInfo() = default;

    static UpdateInfo fromXml(const QByteArray& buffer);

    // True when the reply was non-empty and well-formed.
    bool isValid() const { return valid_; }
    const base::Version& version() const { return version_; }
    const QString& description() const { return description_; }
    const QString& forceUpdate() const { return force_update_; }
    const QUrl& url() const { return url_; }
    // The installer's SHA-256 (32 bytes); empty when the reply carried none or a malformed one.
    const QByteArray& sha256() const { return sha256_; }

    // A valid record with a version newer than |current|.
    bool hasUpdateOver(const base::Version& current) const;

private:
    bool valid_ = false;
    base::Version version_;
    QString description_;
    QString force_update_;
    QUrl url_;
    QByteArray sha256_;
};

} // namespace common

#endif // COMMON_UI_UPDATE_INFO_H
