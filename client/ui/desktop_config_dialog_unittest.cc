/*
 * Drives two dialogs through their real buttons, found by object name, and checks what comes out.
 * The configuration dialog is judged by the message it emits and by its result code, the recording
 * dialog by what a newly made ClientSettings reads afterwards. Renaming a widget in either form
 * therefore breaks these tests. The shared test application is requested first in each test, since
 * widgets cannot exist without one.
 */
#include "client/ui/desktop_config_dialog.h"

#include "client/ui/client_settings.h"
#include "client/ui/record_settings_dialog.h"
#include "client/ui/window_test_util.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

namespace client {

namespace {

// Clicks OK and returns the emitted configuration, or an empty optional if no signal came. The
// click runs the connected slots directly, so result is already filled when click() returns.
std::optional<proto::DesktopConfig> pressOk(DesktopConfigDialog* dialog)
{
    std::optional<proto::DesktopConfig> result;
    QObject::connect(dialog, &DesktopConfigDialog::configChanged,
                     [&](const proto::DesktopConfig& config) { result = config; });
    dialog->findChild<QDialogButtonBox*>("button_box")->button(QDialogButtonBox::Ok)->click();
    return result;
}

} // namespace

TEST(DesktopConfigDialogTest, Normalisation)
{
    test::testApplication();

    struct Case
    {
        proto::SessionType session_type;
        uint32_t flags;
        uint32_t compress_ratio;
        proto::AudioEncoding audio;
        uint32_t expected_flags;
        uint32_t expected_ratio;
        proto::AudioEncoding expected_audio;
    };
    // Nine low bits, as many as the dialog has flag boxes. The extra 0x8000 in the first case lies
    // outside them and has to be gone after OK.
    constexpr uint32_t kAll = 0x1FF;
    // The four flags whose boxes stay in use for a view session; the other five bits of kAll are
    // expected to vanish.
    constexpr uint32_t kViewFlags = proto::DesktopConfig::CURSOR_POSITION |
        proto::DesktopConfig::DISABLE_DESKTOP_EFFECTS |
        proto::DesktopConfig::DISABLE_DESKTOP_WALLPAPER | proto::DesktopConfig::DISABLE_FONT_SMOOTHING;
    // The ratios probe both ends of the accepted range: 23 and 0 turn into 8, while 22 and 1
    // survive. The audio values cover an encoding replaced by OPUS, the default, the switched-off
    // state and OPUS itself.
    const Case cases[] = {
        { proto::SESSION_TYPE_DESKTOP_MANAGE, kAll | 0x8000, 23, proto::AUDIO_ENCODING_RAW,
          kAll, 8, proto::AUDIO_ENCODING_OPUS },
        { proto::SESSION_TYPE_DESKTOP_MANAGE, 0, 22, proto::AUDIO_ENCODING_DEFAULT,
          0, 22, proto::AUDIO_ENCODING_OPUS },
        { proto::SESSION_TYPE_DESKTOP_MANAGE, proto::DesktopConfig::ENABLE_CLIPBOARD, 0,
          proto::AUDIO_ENCODING_UNKNOWN, proto::DesktopConfig::ENABLE_CLIPBOARD, 8,
          proto::AUDIO_ENCODING_UNKNOWN },
        // A view session drops what its hidden boxes stand for.
        { proto::SESSION_TYPE_DESKTOP_VIEW, kAll, 1, proto::AUDIO_ENCODING_OPUS,
          kViewFlags, 1, proto::AUDIO_ENCODING_OPUS },
    };

    for (const Case& c : cases)
    {
        proto::DesktopConfig config;
        config.set_flags(c.flags);
        config.set_compress_ratio(c.compress_ratio);
        config.set_audio_encoding(c.audio);
        // The dialog has no control for this field, so it must come back as it went in.
        config.set_video_encoding(proto::VIDEO_ENCODING_VP9);

        DesktopConfigDialog dialog(c.session_type, config, nullptr);
        // isHidden() reports an explicit hide(). The dialog is never shown here, so isVisible()
        // would be false for every session type and prove nothing.
        EXPECT_EQ(dialog.findChild<QGroupBox*>("groupbox_other")->isHidden(),
                  c.session_type != proto::SESSION_TYPE_DESKTOP_MANAGE);

        std::optional<proto::DesktopConfig> result = pressOk(&dialog);
        // ASSERT leaves the test at once, so the lines below never dereference an empty optional.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->flags(), c.expected_flags);
        EXPECT_EQ(result->compress_ratio(), c.expected_ratio);
        EXPECT_EQ(result->audio_encoding(), c.expected_audio);
        EXPECT_EQ(result->reserved_4(), 30u);
        EXPECT_EQ(result->reserved_6(), 100u);
        EXPECT_EQ(result->video_encoding(), proto::VIDEO_ENCODING_VP9);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
}

TEST(DesktopConfigDialogTest, EditsAndCancel)
{
    test::testApplication();

    proto::DesktopConfig config;
    config.set_audio_encoding(proto::AUDIO_ENCODING_OPUS);

    DesktopConfigDialog dialog(proto::SESSION_TYPE_DESKTOP_MANAGE, config, nullptr);
    // Audio starts switched on and the flags start at zero, so each of the two edits changes
    // exactly one thing in the result.
    dialog.findChild<QCheckBox*>("checkbox_audio")->setChecked(false);
    dialog.findChild<QCheckBox*>("checkbox_block_remote_input")->setChecked(true);
    std::optional<proto::DesktopConfig> result = pressOk(&dialog);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->audio_encoding(), proto::AUDIO_ENCODING_UNKNOWN);
    EXPECT_EQ(result->flags(), uint32_t(proto::DesktopConfig::BLOCK_REMOTE_INPUT));

    DesktopConfigDialog cancelled(proto::SESSION_TYPE_DESKTOP_MANAGE, config, nullptr);
    // Starts false and is set by the signal alone, which shows that Cancel closes the dialog
    // without handing anything out.
    bool emitted = false;
    QObject::connect(&cancelled, &DesktopConfigDialog::configChanged, [&]() { emitted = true; });
    cancelled.findChild<QDialogButtonBox*>("button_box")->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(emitted);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

TEST(RecordSettingsDialogTest, OkStoresAndCancelKeeps)
{
    test::testApplication();
    {
        // The inner scope ends this settings object before a dialog opens, so the known starting
        // values are written through an instance of their own.
        ClientSettings settings;
        settings.setRecordSessions(false);
        settings.setRecordingPath("/tmp/first");
    }

    // Opens a new dialog per call, checks that it starts from the stored path, enters the given
    // values and clicks the given button. The second call thus also proves that Cancel left the
    // first path in place.
    auto run = [](bool autostart, const QString& path, QDialogButtonBox::StandardButton button)
    {
        RecordSettingsDialog dialog(nullptr);
        auto* edit = dialog.findChild<QLineEdit*>("edit_dir");
        auto* checkbox = dialog.findChild<QCheckBox*>("checkbox_autostart");
        EXPECT_EQ(edit->text(), ClientSettings().recordingPath());
        checkbox->setChecked(autostart);
        edit->setText(path);
        dialog.findChild<QDialogButtonBox*>("buttonbox")->button(button)->click();
    };

    run(true, "/tmp/second", QDialogButtonBox::Cancel);
    EXPECT_FALSE(ClientSettings().recordSessions());
    EXPECT_EQ(ClientSettings().recordingPath(), QString("/tmp/first"));

    // An empty path is a legal value: OK stores it as it is and does not keep the old one.
    run(true, QString(), QDialogButtonBox::Ok);
    EXPECT_TRUE(ClientSettings().recordSessions());
    EXPECT_EQ(ClientSettings().recordingPath(), QString());
}

} // namespace client
