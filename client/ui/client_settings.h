#ifndef CLIENT_UI_CLIENT_SETTINGS_H
#define CLIENT_UI_CLIENT_SETTINGS_H

#include "proto/common.pb.h"
#include "proto/desktop_session.pb.h"

#include <QByteArray>
#include <QSettings>
#include <QString>

namespace client {

// The client's settings: an INI file in the user's configuration folder (ravlin/client.ini),
// shared by every window; each instance sees the others' writes. A missing key reads as its
// default.
class ClientSettings
{
public:
    ClientSettings();
    ~ClientSettings();

    // Built-in addresses of the maker's services. "invalid" names never resolve, so an
    // installation that was not configured fails visibly rather than reaching a stranger.
    static const char kDefaultUpdateServer[];
    static const char kDefaultApiServer[];
    static const char kDefaultRouterServer[];

    // The text of the logged-in web account; kept in memory only, never written.
    const QString& accountText() const { return account_text_; }
    void setAccountText(const QString& text) { account_text_ = text; }

    QString locale() const;
    void setLocale(const QString& locale);

    proto::SessionType sessionType() const;
    void setSessionType(proto::SessionType session_type);

    // The stored configuration, or the default of its type when it is absent or unreadable.
    proto::DesktopConfig desktopManageConfig() const;
    void setDesktopManageConfig(const proto::DesktopConfig& config);
    proto::DesktopConfig desktopViewConfig() const;
    void setDesktopViewConfig(const proto::DesktopConfig& config);

    static proto::DesktopConfig defaultDesktopManageConfig();
    static proto::DesktopConfig defaultDesktopViewConfig();

    bool showIconsInMenus() const;
    void setShowIconsInMenus(bool enable);

    bool checkUpdates() const;
    void setCheckUpdates(bool check);

    QString updateServer() const;
    void setUpdateServer(const QString& server);

    bool oneTimePasswordChecked() const;
    void setOneTimePasswordChecked(bool checked);

    QString apiServer() const;
    void setApiServer(const QString& server);

    // The web account's user name and password. The password is stored encrypted for the
    // current user (hexadecimal text); one that cannot be decrypted reads as empty.
    QString username() const;
    void setUsername(const QString& username);
    QString passwd() const;
    void setPasswd(const QString& password);

    QString routerServer() const;
    void setRouterServer(const QString& server);

    QByteArray fileManagerWindowGeometry() const;
    void setFileManagerWindowGeometry(const QByteArray& geometry);
    QByteArray fileManagerWindowState() const;
    void setFileManagerWindowState(const QByteArray& state);

    // Desktop sessions. Scale: percent (50 to 100) or -1 for fit to window.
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

    static QString defaultRecordingPath();

    // Full path of the INI file.
    QString fileName() const { return settings_.fileName(); }
    void sync() { settings_.sync(); }

private:
    QSettings settings_;
    QString account_text_;

    Q_DISABLE_COPY(ClientSettings)
};

} // namespace client

#endif // CLIENT_UI_CLIENT_SETTINGS_H
