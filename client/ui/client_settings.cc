#include "client/ui/client_settings.h"

#include <QDir>
#include <QStandardPaths>

namespace client {

namespace {

const QString kScaleParam = QStringLiteral("Desktop/Scale");
const QString kAutoScrollingParam = QStringLiteral("Desktop/AutoScrolling");
const QString kSendKeyCombinationsParam = QStringLiteral("Desktop/SendKeyCombinations");
const QString kRecordSessionsParam = QStringLiteral("Desktop/RecordSessions");
const QString kRecordingPathParam = QStringLiteral("Desktop/RecordingPath");
const QString kOneTimePasswordCheckedParam = QStringLiteral("OneTimePasswordChecked");

} // namespace

ClientSettings::ClientSettings()
    : settings_(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("ravlin"),
                QStringLiteral("client"))
{
}

ClientSettings::~ClientSettings() = default;

int ClientSettings::scale() const
{
    return settings_.value(kScaleParam, -1).toInt();
}

void ClientSettings::setScale(int scale)
{
    settings_.setValue(kScaleParam, scale);
}

bool ClientSettings::autoScrolling() const
{
    return settings_.value(kAutoScrollingParam, true).toBool();
}

void ClientSettings::setAutoScrolling(bool enable)
{
    settings_.setValue(kAutoScrollingParam, enable);
}

bool ClientSettings::sendKeyCombinations() const
{
    return settings_.value(kSendKeyCombinationsParam, true).toBool();
}

void ClientSettings::setSendKeyCombinations(bool enable)
{
    settings_.setValue(kSendKeyCombinationsParam, enable);
}

bool ClientSettings::recordSessions() const
{
    return settings_.value(kRecordSessionsParam, false).toBool();
}

void ClientSettings::setRecordSessions(bool enable)
{
    settings_.setValue(kRecordSessionsParam, enable);
}

QString ClientSettings::recordingPath() const
{
    return settings_.value(kRecordingPathParam, defaultRecordingPath()).toString();
}

void ClientSettings::setRecordingPath(const QString& path)
{
    settings_.setValue(kRecordingPathParam, path);
}

void ClientSettings::setOneTimePasswordChecked(bool checked)
{
    settings_.setValue(kOneTimePasswordCheckedParam, checked);
}

// static
QString ClientSettings::defaultRecordingPath()
{
    QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (videos.isEmpty())
        videos = QDir::homePath();
    return videos + QStringLiteral("/Ravlin");
}

} // namespace client
