#include "host/ui/host_main.h"

#include "base/desktop/x11/x_windows_test_util.h"
#include "base/desktop/x11/xvfb_test_util.h"
#include "base/files/base_paths.h"
#include "base/settings/json_settings.h"
#include "host/ui/host_ui_test_util.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

// Last: Xlib's macros would change the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace host {

namespace {

constexpr int kProcessTimeoutMs = 60000;

// A host installation in a folder of its own: the entry program as the main program beside two
// stand-ins of the right size. Its settings ("etc") and logs ("logs") land there too.
class HostMainTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(install_.isValid());
        folder_ = install_.path().toStdString();

        std::filesystem::path test_dir;
        ASSERT_TRUE(base::BasePaths::currentExecDir(&test_dir));
        // A link where the file system allows one: the program is large in sanitizer builds.
        std::error_code error_code;
        std::filesystem::create_hard_link(test_dir / "host_ui_entry_test_program",
                                          folder_ / "ravlin", error_code);
        if (error_code)
            std::filesystem::copy_file(test_dir / "host_ui_entry_test_program", folder_ / "ravlin");
        for (const char* name : { "ravlin_desktop_agent", "ravlin_host_service" })
            std::ofstream(folder_ / name) << std::string(5120, 'x');

        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime_.path());
        environment_.insert(QStringLiteral("RAVLIN_LOG_LEVEL"), QStringLiteral("0"));
        QFile::setPermissions(runtime_.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void startProgram(QProcess* process, const QStringList& arguments)
    {
        process->setProcessEnvironment(environment_);
        process->setProgram(QString::fromStdString((folder_ / "ravlin").string()));
        process->setArguments(arguments);
        process->start();
    }

    int run(const QStringList& arguments)
    {
        QProcess process;
        startProgram(&process, arguments);
        if (!process.waitForFinished(kProcessTimeoutMs))
        {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    QString logs() const
    {
        QString text;
        QDirIterator it(QString::fromStdString((folder_ / "logs").string()), QDir::Files);
        while (it.hasNext())
        {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

    std::filesystem::path settingsFile() const { return folder_ / "etc" / "host.json"; }

    QTemporaryDir install_;
    QTemporaryDir runtime_;
    std::filesystem::path folder_;
    QProcessEnvironment environment_;
    ProgramXServer x_server_;
};

} // namespace

TEST_F(HostMainTest, ImportExportExitCodes)
{
    const QString in = QString::fromStdString((folder_ / "in.json").string());
    const QString out = QString::fromStdString((folder_ / "out.json").string());
    std::ofstream(folder_ / "in.json") << R"({"TcpPort":"7300","Nested":{"Key":"v"}})";

    // Both at once: refused without touching anything.
    EXPECT_EQ(run({ "--import=" + in, "--export=" + out, "--silent" }), 1);
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out.json"));

    // Nothing to export yet; a missing source to import.
    EXPECT_EQ(run({ "--export=" + out, "--silent" }), 1);
    EXPECT_EQ(run({ "-IMPORT=" + in + "x", "-SILENT" }), 1);

    EXPECT_EQ(run({ "--import=" + in, "--silent" }), 0);
    EXPECT_EQ(run({ "--export=" + out, "--silent" }), 0);

    base::JsonSettings::Map imported, exported;
    ASSERT_TRUE(base::JsonSettings::readFile(folder_ / "in.json", imported,
                                             base::JsonSettings::Encrypted::NO));
    ASSERT_TRUE(base::JsonSettings::readFile(folder_ / "out.json", exported,
                                             base::JsonSettings::Encrypted::NO));
    EXPECT_EQ(exported, imported);
}

TEST_F(HostMainTest, HelpWritesTheHeaderMasksSecretsAndFallsBackToEnglish)
{
    environment_.insert(QStringLiteral("ORVEL_TEST_API_TOKEN"), QStringLiteral("tok-123-secret"));
    environment_.insert(QStringLiteral("ORVEL_TEST_PLAIN"), QStringLiteral("plain-value"));

    // A language without translation falls back to the built-in English.
    QDir(runtime_.path()).mkpath(QStringLiteral("orvel"));
    const QString user_settings = runtime_.path() + QStringLiteral("/orvel/host.ini");
    {
        QFile ini(user_settings);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nLocale=xx_YY\n");
    }

    EXPECT_EQ(run({ "--help" }), 0);

    QFile ini(user_settings);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("Locale=en"));

    const QString log = logs();
    EXPECT_TRUE(log.contains(QLatin1String("Version: 2.10.0.0")));
    EXPECT_TRUE(log.contains(QLatin1String("Integrity check passed successfully")));
    EXPECT_TRUE(log.contains(QLatin1String("ORVEL_TEST_PLAIN: plain-value")));
    EXPECT_TRUE(log.contains(QLatin1String("ORVEL_TEST_API_TOKEN: ********")));
    EXPECT_FALSE(log.contains(QLatin1String("tok-123-secret")));
}

TEST_F(HostMainTest, SecondStartActivatesTheFirst)
{
    QProcess first;
    startProgram(&first, {});
    ASSERT_TRUE(waitUntil([&]() { return logs().contains(QLatin1String("Connecting to service")); }));

    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(waitUntil([&]() { return logs().contains(QLatin1String("Activating host")); }));
    EXPECT_TRUE(logs().contains(QLatin1String("Application already running")));

    first.terminate();
    if (!first.waitForFinished(kProcessTimeoutMs))
        first.kill();
    first.waitForFinished();
}

// The program the test starts meets the test's own service double, never a service running on
// the same computer.
TEST_F(HostMainTest, TheProgramMeetsTheTestsServiceDouble)
{
    FakeService service;
    ASSERT_TRUE(service.start());

    QProcess program;
    startProgram(&program, {});
    EXPECT_TRUE(waitUntil([&]() {
        return service.hasClient() || program.state() == QProcess::NotRunning;
    }));
    EXPECT_TRUE(service.hasClient()) << logs().toStdString();

    // The client was the program: it goes with it.
    program.kill();
    program.waitForFinished();
    EXPECT_TRUE(waitUntil([&]() { return !service.hasClient(); }));
}

// On a desktop without a window manager or a notification area, a hidden start puts nothing on
// the screen; a second start brings the window up.
TEST_F(HostMainTest, HiddenStartShowsNothingWithoutAWindowManager)
{
    ASSERT_TRUE(x_server_.start(&environment_));
    Display* display = x_server_.display();
    // A hidden start waits for the session's display, which (a root X server, as a display
    // manager's) is served for an ordinary account, never for root, who runs this test.
    environment_.insert(QStringLiteral("SUDO_UID"), QStringLiteral("65534"));
    environment_.insert(QStringLiteral("SUDO_GID"), QStringLiteral("65534"));
    const Window root = DefaultRootWindow(display);
    auto screenshot = [&]()
    {
        XImage* image = XGetImage(display, root, 0, 0, 1024, 768, AllPlanes, ZPixmap);
        std::string pixels;
        if (image)
        {
            pixels.assign(image->data, static_cast<size_t>(image->bytes_per_line) * 768);
            XDestroyImage(image);
        }
        return pixels;
    };
    const std::string desktop = screenshot();
    ASSERT_FALSE(desktop.empty());

    FakeService service;
    ASSERT_TRUE(service.start());
    QProcess first;
    startProgram(&first, { QStringLiteral("--hidden") });
    // Reported from the event loop, which sent the window's requests to the X server before;
    // the round trip after it has the server handle them.
    ASSERT_TRUE(waitUntil([&]() {
        return logs().contains(QLatin1String("successfully established")) ||
            first.state() == QProcess::NotRunning;
    })) << logs().toStdString();
    ASSERT_EQ(first.state(), QProcess::Running) << logs().toStdString();
    XSync(display, False);
    XSync(display, False);
    EXPECT_TRUE(base::test::visibleWindowTitles(display).empty());
    EXPECT_TRUE(screenshot() == desktop);

    // What the check sees once the window is there.
    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(waitUntil([&]() {
        return !base::test::visibleWindowTitles(display).empty() && screenshot() != desktop;
    }));

    first.terminate();
    if (!first.waitForFinished(kProcessTimeoutMs))
        first.kill();
    first.waitForFinished();
}

TEST_F(HostMainTest, UpdateModeEndsWithItsDialog)
{
    ASSERT_TRUE(x_server_.start(&environment_));
    Display* display = x_server_.display();

    // The check asks this computer only, where nothing answers.
    std::filesystem::create_directories(settingsFile().parent_path());
    std::ofstream(settingsFile()) << R"({"UpdateServer":"http://127.0.0.1:9/api"})";

    QProcess process;
    startProgram(&process, { QStringLiteral("--update") });
    Window dialog = None;
    EXPECT_TRUE(waitUntil([&]() {
        dialog = base::test::findVisibleWindow(display, "Update");
        return dialog != None || process.state() == QProcess::NotRunning;
    }));
    ASSERT_NE(dialog, static_cast<Window>(None));

    base::test::requestClose(display, dialog);
    const bool finished = process.waitForFinished(kProcessTimeoutMs);
    if (!finished)
    {
        process.kill();
        process.waitForFinished();
    }
    EXPECT_TRUE(finished) << logs().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace host
