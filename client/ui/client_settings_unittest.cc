/*
 * Checks the client settings through ClientSettings and, beside it, through a plain QSettings on
 * the same file. The typed getters and setters show defaults and round trips, while the raw view
 * shows the key names and the stored form of the values. Values are mostly written by one instance
 * and read by a new one, so a value held just in the object would not pass. The fixture clears the
 * file before and after each test and points the encryption at a key folder of its own.
 */
#include "client/ui/client_settings.h"

#include "base/crypto/os_crypt.h"
#include "base/files/scoped_temp_dir.h"
#include "client/ui/window_test_util.h"

#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>

namespace client {

namespace {

// A fresh settings file and an encryption key of the test's own.
class ClientSettingsTest : public testing::Test
{
protected:
    // Clearing first matters for the checks of default values: a key left by an earlier run would
    // be read in place of the default.
    void SetUp() override
    {
        test::testApplication();
        rawSettings().clear();
        base::OSCrypt::setKeyFolderForTesting(key_folder_.path());
    }

    void TearDown() override
    {
        rawSettings().clear();
        base::OSCrypt::setKeyFolderForTesting({});
    }

    // Builds a new object on each call. QSettings objects for the same file in one process see
    // each other's changes at once, so a value set through a temporary here is visible to the next
    // reader.
    static QSettings rawSettings()
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, "ravlin", "client");
    }

    base::ScopedTempDir key_folder_;
};

// Compares the serialized bytes, so a difference in any field that is written out makes the
// messages unequal.
bool sameConfig(const proto::DesktopConfig& a, const proto::DesktopConfig& b)
{
    return a.SerializeAsString() == b.SerializeAsString();
}

} // namespace

// One row per setting: its key, the default, how to read it, how to change it and the value
// expected afterwards.
TEST_F(ClientSettingsTest, DefaultsAndRoundTrips)
{
    // QVariant lets one table hold texts, numbers, flags and byte arrays, and the two functions
    // hide which getter and setter belong to the row.
    struct Case
    {
        const char* key;
        QVariant default_value;
        std::function<QVariant(const ClientSettings&)> get;
        std::function<void(ClientSettings*)> set;
        QVariant stored;
    };

    // The default locale depends on the machine, so it is computed and not written out. The window
    // state is given with its length, 7 bytes, because it starts with a zero byte: built from the
    // bare literal, the array would end there and be empty.
    const Case cases[] = {
        { "Locale", QLocale::system().bcp47Name(),
          [](const ClientSettings& s) { return QVariant(s.locale()); },
          [](ClientSettings* s) { s->setLocale("pt"); }, QString("pt") },
        { "SessionType", 1u, [](const ClientSettings& s) { return QVariant(uint(s.sessionType())); },
          [](ClientSettings* s) { s->setSessionType(proto::SESSION_TYPE_FILE_TRANSFER); }, 4u },
        { "ShowIconsInMenus", true, [](const ClientSettings& s) { return QVariant(s.showIconsInMenus()); },
          [](ClientSettings* s) { s->setShowIconsInMenus(false); }, false },
        { "CheckUpdates", true, [](const ClientSettings& s) { return QVariant(s.checkUpdates()); },
          [](ClientSettings* s) { s->setCheckUpdates(false); }, false },
        { "UpdateServer", QString(ClientSettings::kDefaultUpdateServer),
          [](const ClientSettings& s) { return QVariant(s.updateServer()); },
          [](ClientSettings* s) { s->setUpdateServer("https://update.example"); },
          QString("https://update.example") },
        { "OneTimePasswordChecked", false,
          [](const ClientSettings& s) { return QVariant(s.oneTimePasswordChecked()); },
          [](ClientSettings* s) { s->setOneTimePasswordChecked(true); }, true },
        { "ApiServer", QString(ClientSettings::kDefaultApiServer),
          [](const ClientSettings& s) { return QVariant(s.apiServer()); },
          [](ClientSettings* s) { s->setApiServer("https://api.example"); },
          QString("https://api.example") },
        { "Username", QString(), [](const ClientSettings& s) { return QVariant(s.username()); },
          [](ClientSettings* s) { s->setUsername(QString::fromUtf8("Jürgen")); },
          QString::fromUtf8("Jürgen") },
        { "RouterServer", QString(ClientSettings::kDefaultRouterServer),
          [](const ClientSettings& s) { return QVariant(s.routerServer()); },
          [](ClientSettings* s) { s->setRouterServer("router.example"); },
          QString("router.example") },
        { "FileManager/WindowState", QByteArray(),
          [](const ClientSettings& s) { return QVariant(s.fileManagerWindowState()); },
          [](ClientSettings* s) { s->setFileManagerWindowState(QByteArray("\0\1state", 7)); },
          QByteArray("\0\1state", 7) },
        { "Desktop/Scale", -1, [](const ClientSettings& s) { return QVariant(s.scale()); },
          [](ClientSettings* s) { s->setScale(80); }, 80 },
        { "Desktop/AutoScrolling", true, [](const ClientSettings& s) { return QVariant(s.autoScrolling()); },
          [](ClientSettings* s) { s->setAutoScrolling(false); }, false },
        { "Desktop/SendKeyCombinations", true,
          [](const ClientSettings& s) { return QVariant(s.sendKeyCombinations()); },
          [](ClientSettings* s) { s->setSendKeyCombinations(false); }, false },
        { "Desktop/RecordSessions", false,
          [](const ClientSettings& s) { return QVariant(s.recordSessions()); },
          [](ClientSettings* s) { s->setRecordSessions(true); }, true },
        { "Desktop/RecordingPath", ClientSettings::defaultRecordingPath(),
          [](const ClientSettings& s) { return QVariant(s.recordingPath()); },
          [](ClientSettings* s) { s->setRecordingPath("/tmp/records"); }, QString("/tmp/records") },
    };

    EXPECT_TRUE(ClientSettings::defaultRecordingPath().endsWith("/Ravlin"));

    for (const Case& test : cases)
    {
        // All rows share the same checks, so a failure is told apart by the key in the trace.
        SCOPED_TRACE(test.key);
        // Earlier rows have written their own keys by now, so this also shows that they did not
        // change the setting of this row.
        EXPECT_EQ(test.get(ClientSettings()), test.default_value);

        {
            ClientSettings settings;
            test.set(&settings);
        }

        // A second instance (another window) reads what the first one wrote, under the key.
        EXPECT_EQ(test.get(ClientSettings()), test.stored);
        // The round trip alone would also pass if the getter and the setter agreed on a different
        // key, so the name is checked in the file.
        EXPECT_TRUE(rawSettings().contains(test.key));
    }
}

TEST_F(ClientSettingsTest, DesktopConfigs)
{
    const proto::DesktopConfig manage = ClientSettings::defaultDesktopManageConfig();
    EXPECT_EQ(manage.flags(), 271u);
    EXPECT_EQ(manage.video_encoding(), proto::VIDEO_ENCODING_VP8);
    // The three channels fill the 8 bits without overlap: red 7 << 5 is 224, green 7 << 2 is 28
    // and blue is 3, which add up to 255.
    EXPECT_EQ(manage.pixel_format().bits_per_pixel(), 8u);
    EXPECT_EQ(manage.pixel_format().red_max(), 7u);
    EXPECT_EQ(manage.pixel_format().green_max(), 7u);
    EXPECT_EQ(manage.pixel_format().blue_max(), 3u);
    EXPECT_EQ(manage.pixel_format().red_shift(), 5u);
    EXPECT_EQ(manage.pixel_format().green_shift(), 2u);
    EXPECT_EQ(manage.pixel_format().blue_shift(), 0u);
    EXPECT_EQ(manage.reserved_4(), 30u);
    EXPECT_EQ(manage.compress_ratio(), 8u);
    EXPECT_EQ(manage.reserved_6(), 100u);
    EXPECT_EQ(manage.audio_encoding(), proto::AUDIO_ENCODING_OPUS);

    proto::DesktopConfig view = ClientSettings::defaultDesktopViewConfig();
    EXPECT_EQ(view.flags(), 12u);
    // Once the flags are made equal the two messages match, so the defaults for managing and
    // viewing differ in the flags and nothing else.
    view.set_flags(manage.flags());
    EXPECT_TRUE(sameConfig(view, manage));

    // Absent, empty and unparsable values give the default of their type.
    const QVariant bad_values[] = { QVariant(), QByteArray(), QByteArray("\xff\xff\xff", 3) };
    // Empty bytes are a valid protobuf message with no field set, so parsing alone would not lead
    // to the default. The three 0xff bytes cannot be parsed: each announces a further byte of a
    // number that never ends.
    for (const QVariant& bad : bad_values)
    {
        rawSettings().setValue("DesktopManageConfig", bad);
        rawSettings().setValue("DesktopViewConfig", bad);
        ClientSettings settings;
        EXPECT_TRUE(sameConfig(settings.desktopManageConfig(), manage));
        EXPECT_TRUE(sameConfig(settings.desktopViewConfig(), ClientSettings::defaultDesktopViewConfig()));
    }

    // Starts as a copy of the default and differs from it in three fields, so the values left
    // alone have to survive the round trip as well.
    proto::DesktopConfig changed = manage;
    changed.set_flags(proto::DesktopConfig::BLOCK_REMOTE_INPUT);
    changed.set_video_encoding(proto::VIDEO_ENCODING_ZSTD);
    changed.set_compress_ratio(22);
    {
        ClientSettings settings;
        settings.setDesktopManageConfig(changed);
    }
    ClientSettings settings;
    EXPECT_TRUE(sameConfig(settings.desktopManageConfig(), changed));
    // The view key still holds the last bad value of the loop, so reading the default here shows
    // that storing the manage configuration did not write to it.
    EXPECT_TRUE(sameConfig(settings.desktopViewConfig(), ClientSettings::defaultDesktopViewConfig()));
}

TEST_F(ClientSettingsTest, PasswordIsStoredEncrypted)
{
    // Spaces at both ends, a separator character and letters outside ASCII, so trimming, splitting
    // or a narrow encoding would show up as a changed password.
    const QString password = QString::fromUtf8(" pässwörd | 密码 ");
    {
        ClientSettings settings;
        settings.setPasswd(password);
    }

    // Upper-case hexadecimal text that does not hold the password.
    const QString stored = rawSettings().value("Passwd").toString();
    EXPECT_FALSE(stored.isEmpty());
    // Holds if the text has no lower-case letter; digits are the same in both cases.
    EXPECT_EQ(stored, stored.toUpper());
    // 70 C3 A4 are the UTF-8 bytes of the password's second and third characters, so finding them
    // would mean the text was encoded as hexadecimal without being encrypted.
    EXPECT_FALSE(stored.contains("70C3A4"));
    // Reads the file itself, so the search covers all keys and not just "Passwd".
    QFile file(ClientSettings().fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(password.toUtf8()));
    EXPECT_EQ(ClientSettings().passwd(), password);

    // The file of another user, or a damaged value, reads as no password.
    base::ScopedTempDir other_key;
    base::OSCrypt::setKeyFolderForTesting(other_key.path());
    EXPECT_EQ(ClientSettings().passwd(), QString());
    // The right key is back before the value is damaged, so the empty result that follows comes
    // from the bad text and not from the key.
    base::OSCrypt::setKeyFolderForTesting(key_folder_.path());
    rawSettings().setValue("Passwd", "not hexadecimal");
    EXPECT_EQ(ClientSettings().passwd(), QString());

    // An empty password is stored as the empty text.
    {
        ClientSettings settings;
        settings.setPasswd(QString());
    }
    EXPECT_EQ(rawSettings().value("Passwd").toString(), QString());
    EXPECT_EQ(ClientSettings().passwd(), QString());
}

// The text lives in the instance it was set on: that instance returns it and a new one starts
// empty.
TEST_F(ClientSettingsTest, AccountTextIsNeverStored)
{
    ClientSettings settings;
    EXPECT_TRUE(settings.accountText().isEmpty());
    settings.setAccountText("someone@example");
    EXPECT_EQ(settings.accountText(), "someone@example");
    EXPECT_TRUE(ClientSettings().accountText().isEmpty());
    // Pushes out pending changes before the keys are listed. SetUp cleared the file, so no key at
    // all may be there.
    settings.sync();
    EXPECT_TRUE(rawSettings().allKeys().isEmpty());
}

} // namespace client
