#ifndef CLIENT_UI_CLIENT_SETTINGS_H
#define CLIENT_UI_CLIENT_SETTINGS_H

#include <QSettings>
#include <QString>

namespace client {

// The client's settings: an INI file in the user's profile. A missing key reads as its default.
class ClientSettings
{
public:
    ClientSettings();
    ~ClientSettings();

    // Percent (50 to 100) or -1 for fit to window.
    int scale() const;
    void setScale(int scale);

    bool autoScrolling() const;
    void setAutoScrolling(bool enable);

    bool sendKeyCombinations() const;
    void setSendKeyCombinations(bool enable);

    // Whether recording starts with the first frame of a desktop session.
    bool recordSessions() const;
    void setRecordSessions(bool enable);

    // The folder recordings are written to.
    QString recordingPath() const;
    void setRecordingPath(const QString& path);

    void setOneTimePasswordChecked(bool checked);

    static QString defaultRecordingPath();

    void sync() { settings_.sync(); }

private:
    QSettings settings_;
};

} // namespace client

#endif // CLIENT_UI_CLIENT_SETTINGS_H
