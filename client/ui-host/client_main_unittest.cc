#include "base/desktop/x11/foreign_x_listener_test_util.h"
#include "base/desktop/x11/stalled_x_listener_test_util.h"
#include "base/desktop/x11/system_tray_double_test_util.h"
#include "base/desktop/x11/x_windows_test_util.h"
#include "base/desktop/x11/xvfb_test_util.h"
#include "client/ui-host/client_ui_host_test_util.h"
#include "host/ui/host_ui_test_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/stat.h>

namespace {

// Runs the real program from the build's program folder, beside the host service and the desktop
// agent (the component check), with runtime and settings folders of its own.
class RavlinProgramTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime_dir_.isValid());
        QFile::setPermissions(runtime_dir_.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir_.path());
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), config_dir_.path());
        environment_.insert(QStringLiteral("XDG_STATE_HOME"), config_dir_.path());

        // The start-up update check asks this computer only, where nothing answers.
        QDir(config_dir_.path()).mkpath(QStringLiteral("ravlin"));
        QFile settings(config_dir_.filePath(QStringLiteral("ravlin/client.ini")));
        ASSERT_TRUE(settings.open(QFile::WriteOnly));
        settings.write("[General]\nUpdateServer=http://127.0.0.1:9/api\n");
    }

    QString program() const
    {
        return QString::fromUtf8(ORVEL_BIN_DIR) + QStringLiteral("/ravlin");
    }

    void start(QProcess* process, const QStringList& arguments)
    {
        process->setProcessEnvironment(environment_);
        process->setProgram(program());
        process->setArguments(arguments);
        process->start();
        ASSERT_TRUE(process->waitForStarted());
    }

    // The exit code, or -1 when the program crashed or did not end within the failure guard.
    int run(const QStringList& arguments, QString* output = nullptr)
    {
        QProcess process;
        start(&process, arguments);
        if (!process.waitForFinished(180000))
        {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Runs the program's windows on an X server of the test's own; the test looks at them as a
    // user would, through |display_|.
    void useXServer()
    {
        ASSERT_TRUE(x_server_.start(&environment_));
        display_ = x_server_.display();
    }

    // Waits until |process|, the first instance, holds the single-instance lock and listens
    // beside it; false when it ended first.
    bool waitUntilFirstInstance(const QProcess& process)
    {
        const QDir runtime(runtime_dir_.path());
        host::waitUntil([&]() {
            for (const QString& lock : runtime.entryList({ QStringLiteral("*.lock") }))
            {
                if (QFileInfo::exists(runtime.filePath(lock.chopped(5))))
                    return true;
            }
            return process.state() == QProcess::NotRunning;
        });
        return process.state() == QProcess::Running;
    }

    // The first visible window whose title ends with |suffix|, waited for while |process| runs.
    Window waitForWindow(const QProcess& process, const std::string& suffix)
    {
        Window found = None;
        host::waitUntil([&]() {
            for (const std::string& title : base::test::visibleWindowTitles(display_))
            {
                if (title.size() >= suffix.size() &&
                    title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0)
                {
                    // The window may go between the two reads; then it is looked for again.
                    found = base::test::findVisibleWindow(display_, title);
                    if (found != None)
                        return true;
                }
            }
            return process.state() == QProcess::NotRunning;
        });
        return found;
    }

    // A display whose X server holds no abstract socket name, where another account listens at
    // that name: a listener that greets clients, or one that never takes a connection.
    struct DisplayBesideAnotherListener
    {
        std::unique_ptr<base::test::XvfbServer> xvfb;
        // The test's own look at the display, opened while the name was still free.
        std::unique_ptr<Display, int (*)(Display*)> display{ nullptr, XCloseDisplay };
        std::unique_ptr<base::test::ForeignXListener> greeting;
        std::unique_ptr<base::test::StalledXListener> stalling;
    };

    // Sets up |beside|, with |stalled| the listener that never takes a connection, and runs the
    // program's windows on its display.
    void useDisplayBesideAnotherListener(bool stalled, DisplayBesideAnotherListener* beside)
    {
        constexpr uid_t kNobody = 65534;

        beside->xvfb =
            base::test::XvfbServer::start(base::Size(800, 600), { "-nolisten", "local" });
        ASSERT_TRUE(beside->xvfb);
        const std::string display_name = beside->xvfb->displayName();
        beside->display.reset(XOpenDisplay(display_name.c_str()));
        ASSERT_TRUE(beside->display);
        const std::string name =
            std::string(1, '\0') + "/tmp/.X11-unix/X" + display_name.substr(1);
        if (stalled)
            beside->stalling = base::test::StalledXListener::start(name);
        else
            beside->greeting = base::test::ForeignXListener::start(kNobody, name);
        ASSERT_TRUE(stalled ? !!beside->stalling : !!beside->greeting);

        environment_.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display_name));
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }

    // Starts the session's interface on a display beside another account's listener, with
    // |stalled| one that never takes a connection. The program's windows come to the display's
    // own server, and the listener is never greeted.
    void startHiddenBesideAnotherListener(bool stalled)
    {
        DisplayBesideAnotherListener beside;
        ASSERT_NO_FATAL_FAILURE(useDisplayBesideAnotherListener(stalled, &beside));
        Display* display = beside.display.get();
        // The display (a root X server, as a display manager's) is served for an ordinary
        // account.
        environment_.insert(QStringLiteral("SUDO_UID"), QStringLiteral("65534"));
        environment_.insert(QStringLiteral("SUDO_GID"), QStringLiteral("65534"));

        QProcess tray;
        start(&tray, { QStringLiteral("--hidden") });
        const bool running = waitUntilFirstInstance(tray);
        EXPECT_TRUE(running);

        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        ASSERT_TRUE(XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children,
                               &count));
        XFree(children);
        EXPECT_GT(count, 0u);

        tray.terminate();
        tray.waitForFinished();
        if (beside.greeting)
        {
            EXPECT_EQ(beside.greeting->stopAndCountClients(), 0);
        }
    }

    QTemporaryDir runtime_dir_;
    QTemporaryDir config_dir_;
    QProcessEnvironment environment_;
    host::ProgramXServer x_server_;
    Display* display_ = nullptr;
};

// Waits until a window is mapped on |display| or |process| ends; false when neither happens within
// the failure guard or the program ended first.
bool waitForTopLevelWindow(Display* display, QProcess* process)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 180000)
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        bool mapped = false;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        {
            for (unsigned int i = 0; i < count && !mapped; ++i)
            {
                XWindowAttributes attributes;
                mapped = XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable;
            }
            XFree(children);
        }
        if (mapped)
            return true;
        if (process->waitForFinished(20))
            return false;
    }
    return false;
}

mode_t folderMode(const QString& path)
{
    struct stat info;
    EXPECT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode;
}

} // namespace

TEST_F(RavlinProgramTest, InstallerSwitchEndsAtOnceAndOpensNothing)
{
    const QString folder = QString::fromUtf8(ORVEL_BIN_DIR);
    const mode_t before = folderMode(folder);

    EXPECT_EQ(run({ QStringLiteral("--set-privilege") }), 0);
    EXPECT_EQ(run({ QStringLiteral("--SET-Privilege") }), 0);
    EXPECT_EQ(folderMode(folder), before);
    EXPECT_EQ(folderMode(folder) & S_IWOTH, 0u);
}

TEST_F(RavlinProgramTest, CommandLineExitCodes)
{
    struct Case
    {
        QStringList arguments;
        int exit_code;
        const char* output; // Expected in the standard output; empty: not checked.
    };
    const Case cases[] = {
        { { QStringLiteral("--help") }, 0, "--address <address>" },
        { { QStringLiteral("--version") }, 0, "" },
        { { QStringLiteral("--no-such-option") }, 1, "" },
        // Only the first argument is the installer switch; later it is an unknown option.
        { { QStringLiteral("--version"), QStringLiteral("--set-privilege") }, 1, "" },
    };

    for (const Case& test : cases)
    {
        QString output;
        EXPECT_EQ(run(test.arguments, &output), test.exit_code)
            << test.arguments.join(u' ').toStdString();
        if (*test.output)
        {
            EXPECT_TRUE(output.contains(QString::fromUtf8(test.output))) << output.toStdString();
        }
    }
}

TEST_F(RavlinProgramTest, BadPortIsRefusedWithAWarning)
{
    // The warning is a real window on an X server of its own; Return answers it.
    std::unique_ptr<base::test::XvfbServer> xvfb =
        base::test::XvfbServer::start(base::Size(1024, 768));
    ASSERT_TRUE(xvfb);
    environment_.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb->displayName()));
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    Display* display = XOpenDisplay(xvfb->displayName().c_str());
    ASSERT_TRUE(display);
    const KeyCode enter = XKeysymToKeycode(display, XK_Return);

    for (const char* port : { "--port=70000", "--port=0", "--port=abc" })
    {
        QProcess process;
        start(&process, { QStringLiteral("--address=127.0.0.1"), QString::fromLatin1(port) });

        // The program waits in its warning box: once the box is on the screen, Return answers
        // it (pressed again while the program runs on, in case the box had no focus yet).
        ASSERT_TRUE(waitForTopLevelWindow(display, &process)) << port;
        EXPECT_EQ(process.state(), QProcess::Running) << port; // It did wait for the user.
        for (int presses = 0; !process.waitForFinished(500) && presses < 600; ++presses)
        {
            XTestFakeKeyEvent(display, enter, True, 0);
            XTestFakeKeyEvent(display, enter, False, 0);
            XFlush(display);
        }
        ASSERT_EQ(process.state(), QProcess::NotRunning) << port;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << port;
        EXPECT_EQ(process.exitCode(), 1) << port;
    }

    XCloseDisplay(display);
}

TEST_F(RavlinProgramTest, SecondStartAsksTheFirstToComeForward)
{
    // The host-mode start waits for the session's display.
    std::unique_ptr<base::test::XvfbServer> xvfb =
        base::test::XvfbServer::start(base::Size(800, 600));
    ASSERT_TRUE(xvfb);
    environment_.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb->displayName()));
    // The display (a root X server, as a display manager's) is served for an ordinary account,
    // never for root, who runs this test.
    environment_.insert(QStringLiteral("SUDO_UID"), QStringLiteral("65534"));
    environment_.insert(QStringLiteral("SUDO_GID"), QStringLiteral("65534"));

    QProcess first;
    start(&first, { QStringLiteral("--hidden") });

    ASSERT_TRUE(waitUntilFirstInstance(first));

    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(run({ QStringLiteral("--hidden") }), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    first.waitForFinished();
}

TEST_F(RavlinProgramTest, CommandLineSessionEndsWithItsWindow)
{
    useXServer();
    client::test::Computer computer;

    struct Case
    {
        const char* name;
        uint16_t port;
        std::string window; // The end of the title of the window the user closes.
    };
    const Case cases[] = {
        // The refused connection leaves the status window with its error.
        { "refused", client::test::closedPort(), "Connection Status" },
        { "connected", computer.hostPort(), " - Text Chat" },
    };

    for (const Case& test : cases)
    {
        QProcess process;
        start(&process, { QStringLiteral("--address=127.0.0.1"),
                          QStringLiteral("--port=%1").arg(test.port),
                          QStringLiteral("--username=%1").arg(
                              QString::fromStdU16String(client::test::HostDouble::kUser)),
                          QStringLiteral("--password=%1").arg(
                              QString::fromStdU16String(client::test::HostDouble::kPassword)),
                          QStringLiteral("--session-type=text-chat") });

        const Window window = waitForWindow(process, test.window);
        ASSERT_NE(window, static_cast<Window>(None)) << test.name;

        // The password got the session in, and other accounts cannot read it in the process list.
        QFile command_line(QStringLiteral("/proc/%1/cmdline").arg(process.processId()));
        ASSERT_TRUE(command_line.open(QIODevice::ReadOnly)) << test.name;
        const QByteArray shown = command_line.readAll();
        EXPECT_TRUE(shown.contains("--username=")) << test.name;
        EXPECT_FALSE(shown.contains(
            QString::fromStdU16String(client::test::HostDouble::kPassword).toUtf8()))
            << test.name;

        base::test::requestClose(display_, window);

        // The hang guard only: the program ends as soon as its last window is gone.
        const bool finished = process.waitForFinished(30000);
        if (!finished)
        {
            process.kill();
            process.waitForFinished();
        }
        EXPECT_TRUE(finished) << test.name;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << test.name;
        EXPECT_EQ(process.exitCode(), 0) << test.name;
    }
}

// The session's interface starts on a display whose X server holds no abstract socket name, which
// another account took before: Qt reaches the display's own server through its socket file (the
// program's windows are there), and the other account's listener is never greeted.
TEST_F(RavlinProgramTest, HiddenStartGreetsNoListenerOfAnotherAccount)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Processes of other accounts need root";
    startHiddenBesideAnotherListener(false);
}

// The same with a listener there that never takes a connection: it does not hold the start.
TEST_F(RavlinProgramTest, HiddenStartIsNotHeldByAListenerThatNeverAccepts)
{
    startHiddenBesideAnotherListener(true);
}

// Where only another account listens for a display, the session's interface ends before Qt
// starts, without greeting it.
TEST_F(RavlinProgramTest, HiddenStartWithoutTheDisplaysServerEndsUnheard)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Processes of other accounts need root";
    constexpr uid_t kNobody = 65534;

    int number = 5500;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
           QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
    {
        ++number;
    }
    std::unique_ptr<base::test::ForeignXListener> listener = base::test::ForeignXListener::start(
        kNobody, std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(number));
    ASSERT_TRUE(listener);

    environment_.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(number));
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    EXPECT_EQ(run({ QStringLiteral("--hidden") }), 1);
    EXPECT_EQ(listener->stopAndCountClients(), 0);
}

// The host settings, which the session's interface starts with full rights, on a display whose X
// server holds no abstract socket name: whatever another account keeps at that name, a listener
// that greets clients or one that never takes a connection, the settings come up on the display's
// own server, without greeting the other listener and without waiting on it.
TEST_F(RavlinProgramTest, HostSettingsOpenOnlyOnTheDisplaysOwnServer)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "The host settings and processes of other accounts need root";

    for (const bool stalled : { false, true })
    {
        SCOPED_TRACE(stalled ? "a listener that never accepts" : "a listener that greets");
        DisplayBesideAnotherListener beside;
        ASSERT_NO_FATAL_FAILURE(useDisplayBesideAnotherListener(stalled, &beside));

        QProcess settings;
        start(&settings, { QStringLiteral("--config") });
        const bool shown = waitForTopLevelWindow(beside.display.get(), &settings);
        settings.kill();
        settings.waitForFinished();

        EXPECT_TRUE(shown);
        if (beside.greeting)
        {
            EXPECT_EQ(beside.greeting->stopAndCountClients(), 0);
        }
    }
}

TEST_F(RavlinProgramTest, ClosingTheMainWindowKeepsItReachable)
{
    useXServer();

    // Whether the program asked for |window| to be minimised; without a window manager the
    // request stays visible in the window's hints.
    const auto iconic = [this](Window window) {
        XWMHints* hints = XGetWMHints(display_, window);
        const bool result =
            hints && (hints->flags & StateHint) && hints->initial_state == IconicState;
        if (hints)
            XFree(hints);
        return result;
    };

    for (const bool with_tray : { true, false })
    {
        std::unique_ptr<base::test::SystemTrayDouble> tray;
        if (with_tray)
        {
            tray = base::test::SystemTrayDouble::start(DisplayString(display_));
            ASSERT_TRUE(tray);
        }

        QProcess process;
        start(&process, {});
        const Window window = waitForWindow(process, "Ravlin");
        ASSERT_NE(window, static_cast<Window>(None)) << with_tray;
        EXPECT_FALSE(iconic(window)) << with_tray;

        base::test::requestClose(display_, window);

        // With a tray the window hides behind its icon; without one it is minimised and stays
        // on the screen (no window manager here takes it away).
        EXPECT_TRUE(host::waitUntil([&]() {
            return with_tray ? !base::test::isViewable(display_, window) : iconic(window);
        })) << with_tray;
        if (!with_tray)
        {
            EXPECT_TRUE(base::test::isViewable(display_, window));
        }

        // The program runs on in both cases.
        EXPECT_EQ(process.state(), QProcess::Running) << with_tray;

        process.terminate();
        process.waitForFinished();
    }
}
