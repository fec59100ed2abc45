/*
 * Tests the command line from option parsing to the end of a session, with real Qt windows.
 * ValueParsers calls the value parsers directly, SessionStartRefusals runs argument lists that end
 * before a session is running, and the last test lets one session run against a local socket.
 * runCommandLineSession blocks in modal dialogs and in the event loop, so timers that fire inside
 * those loops play the user: ModalAnswerer closes dialogs and records them, and a timer in the
 * last test closes the session. The fixture gives each test its own configuration folder.
 */
#include "client/ui/command_line.h"

#include "base/crypto/os_crypt.h"
#include "client/config.h"
#include "client/router_config_storage.h"
#include "client/scoped_user_folders_test_util.h"
#include "client/ui/client_settings.h"
#include "client/ui/session_window.h"
#include "client/ui/window_test_util.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

namespace client {

namespace {

// Answers the modal windows that open while it lives: a message box with OK (its title and
// text are kept), any other dialog (the credentials prompt) with Cancel.
class ModalAnswerer
{
public:
    // The code under test blocks in exec() while a dialog is open, so the answer has to come from
    // inside that nested event loop, where a timer still fires. Create the answerer before the
    // call that may open a dialog, or nothing closes it and the test hangs.
    ModalAnswerer()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this]()
        {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;

            // QMessageBox derives from QDialog, so it has to be tested first; otherwise a warning
            // would be recorded as "<dialog QMessageBox>" and its title and text lost.
            if (auto* box = qobject_cast<QMessageBox*>(modal))
            {
                titles_.append(box->windowTitle());
                texts_.append(box->text());
                box->button(QMessageBox::Ok)->click();
            }
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
            {
                texts_.append(QStringLiteral("<dialog %1>").arg(dialog->metaObject()->className()));
                dialog->reject();
            }
        });
        timer_.start();
    }

    const QStringList& titles() const { return titles_; }
    const QStringList& texts() const { return texts_; }

private:
    QTimer timer_;
    QStringList titles_;
    QStringList texts_;
};

// The box shows names with non-breaking hyphens, so that a wrap never splits "desktop-manage".
QString incorrect(QString option, QString values)
{
    // showIncorrectValue converts the option and the values but not the sentence around them, so
    // the same is done here. "1-22" is expected with U+2011 as well, and a plain hyphen would make
    // the comparison fail.
    option.replace(u'-', QChar(0x2011));
    values.replace(u'-', QChar(0x2011));
    return QStringLiteral("Incorrect value for \"%1\". Possible values: %2.").arg(option, values);
}

// A configuration folder and an encryption key of the test's own (no router is configured).
class CommandLineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        test::testApplication();
        // Qt fixes the folder of its settings files on first use: it stays the application's.
        ClientSettings().sync();
        folder_.emplace();
    }

    // Parses the arguments (after the program name) and runs the command-line session start.
    static int run(const QStringList& arguments)
    {
        QCommandLineParser parser;
        setupCommandLineParser(&parser);
        // parse() reports errors by its result, whereas process() would end the test program. The
        // first argument stands for the program name, which parse() skips. EXPECT is used because
        // a fatal ASSERT needs a function that returns void.
        EXPECT_TRUE(parser.parse(QStringList("ravlin") + arguments)) << parser.errorText().toStdString();
        return runCommandLineSession(parser);
    }

    // Optional so that SetUp can create it after the settings file has been fixed; it is destroyed
    // with the fixture, at the end of each test.
    std::optional<test::ScopedUserFolders> folder_;
};

} // namespace

TEST_F(CommandLineTest, OptionsAndHelp)
{
    QCommandLineParser parser;
    setupCommandLineParser(&parser);
    ASSERT_TRUE(parser.parse({ "ravlin", "--hidden", "--address", "10.0.0.1", "--codec=vp9" }));

    EXPECT_TRUE(parser.isSet("hidden"));
    EXPECT_EQ(parser.value("address"), "10.0.0.1");
    EXPECT_EQ(parser.value("codec"), "vp9");
    // Not given above, so this is the default from the option table; "session-type" has none and
    // reads as empty, which is what the value parsers take for "not given".
    EXPECT_EQ(parser.value("port"), "7050");
    EXPECT_FALSE(parser.isSet("session-type"));
    EXPECT_TRUE(parser.value("session-type").isEmpty());

    const QString help = parser.helpText();
    const char* expected[] = {
        "Orvel Client", "--address <address>", "Remote computer address.",
        "--session-type <desktop-manage>", "--compress-ratio <compress-ratio>",
        "--block-remote-input <block-remote-input>", "--hidden", "--help", "--version",
    };
    for (const char* text : expected)
        EXPECT_TRUE(help.contains(text)) << text;

    // "hidden" takes no value.
    QCommandLineParser strict;
    setupCommandLineParser(&strict);
    EXPECT_FALSE(strict.parse({ "ravlin", "--hidden=1" }));
}

TEST_F(CommandLineTest, ValueParsers)
{
    using Parser = std::function<bool(const QString&, proto::DesktopConfig*)>;
    // One call of a parser on a copy of the defaults: |check| judges the resulting config, and an
    // empty |warning| means that no box may appear.
    struct Case
    {
        Parser parse;
        QString value;
        bool accepted;
        std::function<bool(const proto::DesktopConfig&)> check;
        QString warning;
    };

    const proto::DesktopConfig start = ClientSettings::defaultDesktopManageConfig();
    // The bits are 1 + 2 + 4 + 8 + 256 = 271, in the order of the names, and the expected values
    // below are built from them.
    const uint32_t start_flags = start.flags(); // 271: cursor shape, clipboard, no effects,
                                                // no wallpaper, clear clipboard.
    auto flags = [](uint32_t expected)
    {
        return [expected](const proto::DesktopConfig& c) { return c.flags() == expected; };
    };
    auto unchanged = [start](const proto::DesktopConfig& c)
    {
        return c.SerializeAsString() == start.SerializeAsString();
    };
    auto pixel = [](uint32_t bpp, uint32_t r, uint32_t g, uint32_t b, uint32_t rs, uint32_t gs,
                    uint32_t bs)
    {
        // Captured by value because the returned lambda runs after pixel() has returned and its
        // parameters are gone.
        return [=](const proto::DesktopConfig& c)
        {
            const proto::PixelFormat& f = c.pixel_format();
            return f.bits_per_pixel() == bpp && f.red_max() == r && f.green_max() == g &&
                   f.blue_max() == b && f.red_shift() == rs && f.green_shift() == gs &&
                   f.blue_shift() == bs;
        };
    };
    const QString switches = "0, 1";

    // The flag rows cover both directions. Desktop effects and wallpaper are "disable" bits, so
    // "1" clears: 271 & ~4 is 267. Font smoothing "0" sets its bit, 271 | 16 = 287, while "1"
    // leaves 271 because the bit is already clear. Cursor position "1" gives 271 | 128 = 399.
    // Refused rows use |unchanged| to show that a wrong value has no partial effect.
    const Case cases[] = {
        { parseCodec, "", true, unchanged, {} },
        { parseCodec, "vp8", true, [](auto& c) { return c.video_encoding() == proto::VIDEO_ENCODING_VP8; }, {} },
        { parseCodec, "vp9", true, [](auto& c) { return c.video_encoding() == proto::VIDEO_ENCODING_VP9; }, {} },
        { parseCodec, "zstd", true, [](auto& c) { return c.video_encoding() == proto::VIDEO_ENCODING_ZSTD; }, {} },
        { parseCodec, "VP8", false, unchanged, incorrect("codec", "vp8, vp9, zstd") },
        { parseColorDepth, "32", true, pixel(32, 255, 255, 255, 16, 8, 0), {} },
        { parseColorDepth, "16", true, pixel(16, 31, 63, 31, 11, 5, 0), {} },
        { parseColorDepth, "8", true, pixel(8, 7, 7, 3, 5, 2, 0), {} },
        { parseColorDepth, "6", true, pixel(8, 3, 3, 3, 4, 2, 0), {} },
        { parseColorDepth, "3", true, pixel(8, 1, 1, 1, 2, 1, 0), {} },
        { parseColorDepth, "24", false, unchanged, incorrect("color-depth", "3, 6, 8, 16, 32") },
        { parseCompressRatio, "1", true, [](auto& c) { return c.compress_ratio() == 1; }, {} },
        { parseCompressRatio, "22", true, [](auto& c) { return c.compress_ratio() == 22; }, {} },
        { parseCompressRatio, "0", false, unchanged, incorrect("compress-ratio", "1-22") },
        { parseCompressRatio, "23", false, unchanged, incorrect("compress-ratio", "1-22") },
        { parseCompressRatio, "fast", false, unchanged, incorrect("compress-ratio", "1-22") },
        { parseAudio, "0", true, [](auto& c) { return c.audio_encoding() == proto::AUDIO_ENCODING_UNKNOWN; }, {} },
        { parseAudio, "1", true, [](auto& c) { return c.audio_encoding() == proto::AUDIO_ENCODING_OPUS; }, {} },
        { parseAudio, "2", false, unchanged, incorrect("audio", switches) },
        { parseCursorShape, "0", true, flags(start_flags & ~1u), {} },
        { parseCursorPosition, "1", true, flags(start_flags | 128u), {} },
        { parseClipboard, "0", true, flags(start_flags & ~2u), {} },
        { parseDesktopEffects, "1", true, flags(start_flags & ~4u), {} },
        { parseDesktopWallpaper, "1", true, flags(start_flags & ~8u), {} },
        { parseFontSmoothing, "0", true, flags(start_flags | 16u), {} },
        { parseFontSmoothing, "1", true, flags(start_flags), {} },
        { parseClearClipboard, "0", true, flags(start_flags & ~256u), {} },
        { parseLockAtDisconnect, "1", true, flags(start_flags | 64u), {} },
        { parseBlockRemoteInput, "1", true, flags(start_flags | 32u), {} },
        { parseBlockRemoteInput, "", true, unchanged, {} },
        { parseBlockRemoteInput, "yes", false, unchanged, incorrect("block-remote-input", switches) },
        { parseDesktopEffects, "true", false, unchanged, incorrect("desktop-effects", switches) },
    };

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.value.toStdString() + " / " + test.warning.toStdString());
        // A fresh copy for each row, so that the result of one row cannot hide a failure in the
        // next. The new ModalAnswerer does the same for the recorded texts.
        proto::DesktopConfig config = start;
        ModalAnswerer answerer;
        EXPECT_EQ(test.parse(test.value, &config), test.accepted);
        EXPECT_TRUE(test.check(config));
        EXPECT_EQ(answerer.texts(), test.warning.isEmpty() ? QStringList() : QStringList(test.warning));
        if (!test.warning.isEmpty())
        {
            EXPECT_EQ(answerer.titles(), QStringList("Warning"));
        }
    }
}

TEST_F(CommandLineTest, SessionStartRefusals)
{
    const QString session_types =
        "desktop-manage, desktop-view, file-transfer, system-info, text-chat";
    const QString router_warning =
        "A host ID was entered, but the router was not configured. You need to configure your "
        "router before connecting.";
    struct Case
    {
        QStringList arguments;
        int exit_code;
        QString message;
    };
    // Values checked before the intended refusal are valid in every row, so the message tells
    // which check stopped the start. Exit code 1 is a refused value or a missing router; 0 with
    // the dialog entry means that the checks passed and a window was created before the prompt was
    // cancelled.
    const Case cases[] = {
        { { "--address=10.0.0.1" }, 1, incorrect("session-type", session_types) },
        { { "--address=10.0.0.1", "--session-type=Desktop-manage" }, 1,
          incorrect("session-type", session_types) },
        { { "--address=", "--session-type=text-chat" }, 1,
          "An invalid computer address was entered." },
        { { "--address=10.0.0.1", "--port=70000", "--session-type=text-chat" }, 1,
          incorrect("port", "1-65535") },
        { { "--address=10.0.0.1", "--port=0", "--session-type=text-chat" }, 1,
          incorrect("port", "1-65535") },
        { { "--address=10.0.0.1", "--port=http", "--session-type=text-chat" }, 1,
          incorrect("port", "1-65535") },
        { { "--address=10.0.0.1", "--session-type=desktop-manage", "--codec=h264" }, 1,
          incorrect("codec", "vp8, vp9, zstd") },
        { { "--address=10.0.0.1", "--session-type=desktop-view", "--codec=zstd",
            "--color-depth=99" }, 1, incorrect("color-depth", "3, 6, 8, 16, 32") },
        { { "--address=10.0.0.1", "--session-type=desktop-manage", "--codec=zstd",
            "--compress-ratio=23" }, 1, incorrect("compress-ratio", "1-22") },
        // Colour depth is read for zstd only; the next wrong value is the audio one.
        { { "--address=10.0.0.1", "--session-type=desktop-manage", "--codec=vp9",
            "--color-depth=99", "--audio=2" }, 1, incorrect("audio", "0, 1") },
        { { "--address=10.0.0.1", "--session-type=desktop-manage", "--lock-at-disconnect=on" },
          1, incorrect("lock-at-disconnect", "0, 1") },
        { { "--address=123456789", "--session-type=file-transfer" }, 1, router_warning },
        // Desktop options are not read for other sessions; without credentials the session
        // window asks for them, and cancelling ends the start with 0.
        { { "--address=10.0.0.1", "--session-type=file-transfer", "--codec=h264" }, 0,
          "<dialog client::AuthorizationDialog>" },
        { { "--address=10.0.0.1", "--session-type=desktop-manage", "--codec=vp9",
            "--color-depth=99", "--audio=1", "--block-remote-input=1" }, 0,
          "<dialog client::AuthorizationDialog>" },
    };

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.arguments.join(' ').toStdString());
        ModalAnswerer answerer;
        EXPECT_EQ(run(test.arguments), test.exit_code);
        EXPECT_EQ(answerer.texts(), QStringList(test.message));
        // No session window is left behind.
        EXPECT_TRUE(test::waitFor([]()
        {
            // WA_DeleteOnClose deletes the window through a deferred event, so it can outlive the
            // return of run() for a moment; hence a wait and not a single look.
            for (QWidget* widget : QApplication::topLevelWidgets())
            {
                if (qobject_cast<SessionWindow*>(widget))
                    return false;
            }
            return true;
        }));
    }

    // A configured router that is switched off is no router either.
    {
        // Written through a storage object that is gone before run() creates its own, so the
        // session start sees these settings only by way of the stored configuration.
        RouterConfig router;
        router.address = u"router.example";
        router.port = 8060;
        router.username = u"user";
        router.password = u"secret";
        RouterConfigStorage storage;
        storage.setRouterConfig(router);
        storage.setEnabled(false);
    }
    ModalAnswerer answerer;
    EXPECT_EQ(run({ "--address=123456789", "--session-type=text-chat" }), 1);
    EXPECT_EQ(answerer.texts(), QStringList(router_warning));
}

TEST_F(CommandLineTest, SessionRunsUntilItsWindowCloses)
{
    // A host that takes the connection and says nothing.
    QTcpServer host;
    // Port 0 lets the system choose a free port, which serverPort() returns below; a fixed number
    // could clash with another program.
    ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));

    // The user closes the connection status once it shows; the session window goes with it.
    bool closed = false;
    QTimer closer;
    closer.setInterval(10);
    // Fires inside the event loop that run() blocks in. Nothing else in this test closes the
    // session, so without this timer run() might not return.
    QObject::connect(&closer, &QTimer::timeout, [&]()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            auto* session = qobject_cast<SessionWindow*>(widget);
            if (session && session->statusDialog() && session->statusDialog()->isVisible())
            {
                session->statusDialog()->close();
                closed = true;
                closer.stop();
            }
        }
    });
    closer.start();

    ModalAnswerer answerer;
    EXPECT_EQ(run({ "--address=127.0.0.1", "--port=" + QString::number(host.serverPort()),
                    "--session-type=text-chat", "--username=alice", "--password=secret" }),
              0);
    // Needed beside the exit code, because a start that is cancelled at the credentials prompt
    // returns 0 too. The flag shows that a session window with its status dialog was open; the
    // empty list shows that the user name and password given spared the prompt.
    EXPECT_TRUE(closed);
    EXPECT_TRUE(answerer.texts().isEmpty());
}

} // namespace client
