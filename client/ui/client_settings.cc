/*
 * Reads and writes the client's settings through one QSettings object per instance. Getters supply
 * the default at the moment of reading and do not store it, so a default can change without
 * touching the file. Most values are stored as they are; desktop configurations go through
 * readConfig() and writeConfig() as serialized protobuf messages, and the web account password is
 * encrypted and written as hexadecimal text. The account text is a plain member, so unlike the
 * stored settings it is not shared between instances.
 */
#include "client/ui/client_settings.h"

#include "base/crypto/os_crypt.h"
#include "base/logging.h"
#include "base/memory/byte_array.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>

#include <openssl/crypto.h>

#include <string>

namespace client {

namespace {

// These names are the file format: after renaming one, the value stored under the old name is no
// longer found and the default applies. The part before a slash becomes the INI section, so
// "Desktop/Scale" is the key Scale under [Desktop]; names without a slash go to [General].
const QString kLocaleParam = QStringLiteral("Locale");
const QString kSessionTypeParam = QStringLiteral("SessionType");
const QString kDesktopManageConfigParam = QStringLiteral("DesktopManageConfig");
const QString kDesktopViewConfigParam = QStringLiteral("DesktopViewConfig");
const QString kShowIconsInMenusParam = QStringLiteral("ShowIconsInMenus");
const QString kCheckUpdatesParam = QStringLiteral("CheckUpdates");
const QString kUpdateServerParam = QStringLiteral("UpdateServer");
const QString kOneTimePasswordCheckedParam = QStringLiteral("OneTimePasswordChecked");
const QString kApiServerParam = QStringLiteral("ApiServer");
const QString kUsernameParam = QStringLiteral("Username");
const QString kPasswdParam = QStringLiteral("Passwd");
const QString kRouterServerParam = QStringLiteral("RouterServer");
const QString kFileManagerWindowGeometryParam = QStringLiteral("FileManager/WindowGeometry");
const QString kFileManagerWindowStateParam = QStringLiteral("FileManager/WindowState");
const QString kScaleParam = QStringLiteral("Desktop/Scale");
const QString kAutoScrollingParam = QStringLiteral("Desktop/AutoScrolling");
const QString kSendKeyCombinationsParam = QStringLiteral("Desktop/SendKeyCombinations");
const QString kRecordSessionsParam = QStringLiteral("Desktop/RecordSessions");
const QString kRecordingPathParam = QStringLiteral("Desktop/RecordingPath");

constexpr uint32_t kDefaultReserved4 = 30;  // Field 4 of the default configurations.
constexpr uint32_t kDefaultReserved6 = 100; // Field 6 of the default configurations.
constexpr uint32_t kDefaultCompressRatio = 8;

// Both default configurations share everything set here and differ only in |flags|.
proto::DesktopConfig defaultConfig(uint32_t flags)
{
    proto::DesktopConfig config;
    config.set_flags(flags);
    config.set_video_encoding(proto::VIDEO_ENCODING_VP8);

    proto::PixelFormat* format = config.mutable_pixel_format();
    // One byte per pixel: three bits of red at the top, three of green, two of blue at the bottom.
    // Each maximum must fit the gap up to the next shift: 7 << 5 is 0xE0, 7 << 2 is 0x1C and 3 <<
    // 0 is 0x03, which together fill 0xFF without overlap.
    format->set_bits_per_pixel(8);
    format->set_red_max(7);
    format->set_green_max(7);
    format->set_blue_max(3);
    format->set_red_shift(5);
    format->set_green_shift(2);
    format->set_blue_shift(0);

    config.set_reserved_4(kDefaultReserved4);
    config.set_compress_ratio(kDefaultCompressRatio);
    config.set_reserved_6(kDefaultReserved6);
    config.set_audio_encoding(proto::AUDIO_ENCODING_OPUS);
    return config;
}

// A missing key, an empty value and bytes that do not parse all end in |default_config|. A message
// that was parsed only in part is dropped with the local |config| and never mixed with the
// defaults.
proto::DesktopConfig readConfig(const QSettings& settings, const QString& key,
                                const proto::DesktopConfig& default_config)
{
    const QByteArray buffer = settings.value(key).toByteArray();
    proto::DesktopConfig config;
    if (!buffer.isEmpty() && config.ParseFromArray(buffer.constData(), buffer.size()))
        return config;
    return default_config;
}

void writeConfig(QSettings* settings, const QString& key, const proto::DesktopConfig& config)
{
    QByteArray buffer;
    // ByteSizeLong() does two jobs: it gives the size of the buffer and caches the sizes of the
    // nested messages, which the next call relies on. The two must stay together, with no change
    // to |config| in between, or the write could miss the buffer's bounds.
    buffer.resize(static_cast<int>(config.ByteSizeLong()));
    config.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(buffer.data()));
    settings->setValue(key, buffer);
}

} // namespace

// The three differ in form: the update and API addresses are URLs with scheme and port, the
// router's is a bare host name.
const char ClientSettings::kDefaultUpdateServer[] = "http://update.orvel.invalid:8080/api/ravlin";
const char ClientSettings::kDefaultApiServer[] = "https://api.orvel.invalid:8443";
const char ClientSettings::kDefaultRouterServer[] = "router.orvel.invalid";

// Naming the organization and application here makes the file independent of the names set on
// QCoreApplication. The fallbacks of QSettings stay on, so a key missing from the user's file is
// looked up in the organization-wide and system-wide files before a getter's default applies.
ClientSettings::ClientSettings()
    : settings_(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("ravlin"),
                QStringLiteral("client"))
{
}

ClientSettings::~ClientSettings() = default;

QString ClientSettings::locale() const
{
    // The system's name may carry a region, such as en-GB, and nothing here checks that
    // translations for it exist; that is up to the caller.
    return settings_.value(kLocaleParam, QLocale::system().bcp47Name()).toString();
}

void ClientSettings::setLocale(const QString& locale)
{
    settings_.setValue(kLocaleParam, locale);
}

proto::SessionType ClientSettings::sessionType() const
{
    // Stored as the number of the enum value, so those numbers must not change between versions.
    // The default covers a missing key only; text that is not a number converts to 0.
    return static_cast<proto::SessionType>(
        settings_.value(kSessionTypeParam,
                        static_cast<uint>(proto::SESSION_TYPE_DESKTOP_MANAGE)).toUInt());
}

void ClientSettings::setSessionType(proto::SessionType session_type)
{
    settings_.setValue(kSessionTypeParam, static_cast<uint>(session_type));
}

proto::DesktopConfig ClientSettings::desktopManageConfig() const
{
    return readConfig(settings_, kDesktopManageConfigParam, defaultDesktopManageConfig());
}

void ClientSettings::setDesktopManageConfig(const proto::DesktopConfig& config)
{
    writeConfig(&settings_, kDesktopManageConfigParam, config);
}

proto::DesktopConfig ClientSettings::desktopViewConfig() const
{
    return readConfig(settings_, kDesktopViewConfigParam, defaultDesktopViewConfig());
}

void ClientSettings::setDesktopViewConfig(const proto::DesktopConfig& config)
{
    writeConfig(&settings_, kDesktopViewConfigParam, config);
}

// static
proto::DesktopConfig ClientSettings::defaultDesktopManageConfig()
{
    // Managing sets the same two DISABLE flags as viewing and adds the cursor shape and both
    // clipboard flags.
    return defaultConfig(proto::DesktopConfig::ENABLE_CURSOR_SHAPE |
                         proto::DesktopConfig::ENABLE_CLIPBOARD |
                         proto::DesktopConfig::DISABLE_DESKTOP_EFFECTS |
                         proto::DesktopConfig::DISABLE_DESKTOP_WALLPAPER |
                         proto::DesktopConfig::CLEAR_CLIPBOARD);
}

// static
proto::DesktopConfig ClientSettings::defaultDesktopViewConfig()
{
    return defaultConfig(proto::DesktopConfig::DISABLE_DESKTOP_EFFECTS |
                         proto::DesktopConfig::DISABLE_DESKTOP_WALLPAPER);
}

bool ClientSettings::showIconsInMenus() const
{
    return settings_.value(kShowIconsInMenusParam, true).toBool();
}

void ClientSettings::setShowIconsInMenus(bool enable)
{
    settings_.setValue(kShowIconsInMenusParam, enable);
}

bool ClientSettings::checkUpdates() const
{
    return settings_.value(kCheckUpdatesParam, true).toBool();
}

void ClientSettings::setCheckUpdates(bool check)
{
    settings_.setValue(kCheckUpdatesParam, check);
}

QString ClientSettings::updateServer() const
{
    // Applies to a missing key only: an address stored as an empty string comes back empty, not as
    // the default. The API and router addresses behave the same way.
    return settings_.value(kUpdateServerParam, QString::fromLatin1(kDefaultUpdateServer))
        .toString();
}

void ClientSettings::setUpdateServer(const QString& server)
{
    settings_.setValue(kUpdateServerParam, server);
}

bool ClientSettings::oneTimePasswordChecked() const
{
    // No default is given: a missing key yields an invalid QVariant, which converts to false.
    // AuthorizationDialog writes this value when it is destroyed.
    return settings_.value(kOneTimePasswordCheckedParam).toBool();
}

void ClientSettings::setOneTimePasswordChecked(bool checked)
{
    settings_.setValue(kOneTimePasswordCheckedParam, checked);
}

QString ClientSettings::apiServer() const
{
    return settings_.value(kApiServerParam, QString::fromLatin1(kDefaultApiServer)).toString();
}

void ClientSettings::setApiServer(const QString& server)
{
    settings_.setValue(kApiServerParam, server);
}

QString ClientSettings::username() const
{
    return settings_.value(kUsernameParam, QString()).toString();
}

void ClientSettings::setUsername(const QString& username)
{
    settings_.setValue(kUsernameParam, username);
}

// Undoes setPasswd() step by step: hexadecimal text to bytes, bytes to decrypted UTF-8, UTF-8 to
// QString. An empty result can mean that no password is stored or that decryption failed; only the
// log tells the two apart.
QString ClientSettings::passwd() const
{
    const QString stored = settings_.value(kPasswdParam, QString()).toString();
    if (stored.isEmpty())
        return QString();

    const base::ByteArray encrypted = base::fromHex(stored.toStdString());
    std::string plain;
    if (!base::OSCrypt::decryptString(
            std::string_view(reinterpret_cast<const char*>(encrypted.data()), encrypted.size()),
            &plain))
    {
        LOG(WARNING) << "The stored web account password cannot be decrypted";
        return QString();
    }

    QString password = QString::fromStdString(plain);
    // OPENSSL_cleanse() is used because a compiler may drop a plain memset() on a buffer that is
    // not read again. It has to follow the conversion above. The returned QString still holds the
    // clear text, and clearing it is up to the caller.
    OPENSSL_cleanse(plain.data(), plain.size());
    return password;
}

void ClientSettings::setPasswd(const QString& password)
{
    if (password.isEmpty())
    {
        // An empty password is stored as empty text without encryption, the form that passwd()
        // recognizes before it tries to decrypt.
        settings_.setValue(kPasswdParam, QString());
        return;
    }

    // toUtf8() returns a new buffer that only |plain| refers to. The wipe below therefore hits the
    // very bytes that were encrypted and leaves the caller's |password| untouched.
    QByteArray plain = password.toUtf8();
    std::string encrypted;
    const bool ok = base::OSCrypt::encryptString(
        std::string_view(plain.constData(), static_cast<size_t>(plain.size())), &encrypted);
    // Done before |ok| is looked at, so the clear bytes are gone on the failure path too.
    OPENSSL_cleanse(plain.data(), static_cast<size_t>(plain.size()));

    if (!ok)
    {
        // Never fall back to clear text; the previous value stays.
        LOG(ERROR) << "Unable to encrypt the web account password";
        return;
    }

    // The encrypted bytes are arbitrary binary data; as hexadecimal they survive as plain text in
    // the INI file, at two characters per byte, so 40 bytes become 80 characters.
    settings_.setValue(kPasswdParam, QString::fromStdString(base::toHex(
        base::ByteArray(encrypted.begin(), encrypted.end()))));
}

QString ClientSettings::routerServer() const
{
    return settings_.value(kRouterServerParam, QString::fromLatin1(kDefaultRouterServer))
        .toString();
}

void ClientSettings::setRouterServer(const QString& server)
{
    settings_.setValue(kRouterServerParam, server);
}

QByteArray ClientSettings::fileManagerWindowGeometry() const
{
    // Empty until a window has saved its geometry; the same holds for the window state below.
    return settings_.value(kFileManagerWindowGeometryParam).toByteArray();
}

void ClientSettings::setFileManagerWindowGeometry(const QByteArray& geometry)
{
    settings_.setValue(kFileManagerWindowGeometryParam, geometry);
}

QByteArray ClientSettings::fileManagerWindowState() const
{
    return settings_.value(kFileManagerWindowStateParam).toByteArray();
}

void ClientSettings::setFileManagerWindowState(const QByteArray& state)
{
    settings_.setValue(kFileManagerWindowStateParam, state);
}

int ClientSettings::scale() const
{
    // Without a stored value the result is -1, fit to window. Neither this nor setScale() limits
    // the number, so keeping to the range is up to the caller.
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
    // Off unless switched on, unlike the two desktop options above, which default to true.
    return settings_.value(kRecordSessionsParam, false).toBool();
}

void ClientSettings::setRecordSessions(bool enable)
{
    settings_.setValue(kRecordSessionsParam, enable);
}

QString ClientSettings::recordingPath() const
{
    // The default is worked out at each call and not stored, so until a path is set the result
    // follows the user's current videos folder.
    return settings_.value(kRecordingPathParam, defaultRecordingPath()).toString();
}

void ClientSettings::setRecordingPath(const QString& path)
{
    settings_.setValue(kRecordingPathParam, path);
}

// static
QString ClientSettings::defaultRecordingPath()
{
    // An empty result means that the system names no such folder, and the home folder takes its
    // place. With /home/user/Videos the path becomes /home/user/Videos/Ravlin. Nothing is created
    // here, so the folder may not exist yet.
    QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (videos.isEmpty())
        videos = QDir::homePath();
    return videos + QStringLiteral("/Ravlin");
}

} // namespace client
