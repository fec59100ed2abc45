/*
 * Starts the host user interface: sets up resources, failure handling and logging, then lets the
 * command line decide what runs. Import, export, update, version, help and config are tested in
 * that order, and the first match does its job and ends the program. Without one of them a single
 * instance shows the main window or hides it in the tray, and connects to the service. The
 * switches come before the check for a running instance, so they also work while the host is
 * already open.
 */
#include "host/ui/host_main.h"

#include "base/command_line.h"
#include "base/environment.h"
#include "base/failure_handler.h"
#include "base/files/base_paths.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"
#include "base/sys_info.h"
#include "base/win/desktop.h"
#include "base/win/process_util.h"
#include "base/win/session_source.h"
#include "common/ui/resources.h"
#include "common/ui/update_dialog.h"
#include "host/ui/application.h"
#include "host/ui/check_password_dialog.h"
#include "host/ui/config_dialog.h"
#include "host/host_settings.h"
#include "host/integrity_check.h"
#include "host/host_log_header.h"
#include "host/ui/log_masking.h"
#include "host/ui/main_window.h"
#include "host/ui/resources.h"
#include "host/ui/settings_util.h"
#include "qt_base/qt_logging.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <chrono>
#include <filesystem>
#include <thread>

#include <algorithm>
#include <vector>

#include <unistd.h>

namespace {

// 600 attempts, 100 ms apart, make the wait last about a minute before it gives up.
constexpr int kMaxDesktopAttempts = 600;
constexpr std::chrono::milliseconds kDesktopAttemptInterval{ 100 };

// The entry's texts, in the context that lupdate sees at each call.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(Host)
};

// Puts the user name and the environment between the shared header parts. USER is tried first and
// LOGNAME only if that fails.
void writeLogHeader(const base::CommandLine& command_line)
{
    host::writeProgramLogLines(command_line);
    host::writeMemoryLogLines();

    std::string user_name;
    if (base::Environment::get("USER", &user_name) || base::Environment::get("LOGNAME", &user_name))
        LOG(INFO) << "Running as user: '" << user_name << "'";
    else
        LOG(WARNING) << "GetUserNameW failed";

    host::writeRightsLogLines();

    LOG(INFO) << "Environment variables";
    LOG(INFO) << std::string(53, '#');
    // Values pass through the masking function together with their names, because the log is plain
    // text and a variable may hold something confidential.
    for (const auto& [name, value] : base::Environment::list())
        LOG(INFO) << name << ": " << host::maskedEnvironmentValue(name, value);
    LOG(INFO) << std::string(53, '#');
}

// Polls until the input desktop can be opened and this thread attached to it. False means the
// attempts ran out, and the hidden start then ends with exit code 1.
bool waitForValidInputDesktop()
{
    for (int attempt = 0; attempt < kMaxDesktopAttempts; ++attempt)
    {
        base::Desktop desktop = base::Desktop::inputDesktop();
        if (desktop.isValid() && desktop.setThreadDesktop())
        {
            char name[200];
            // The name is only for the log; failing to get it does not undo the attachment.
            if (desktop.name(name, sizeof(name)))
                LOG(INFO) << "Attached to desktop: " << name;
            return true;
        }

        // Lets go of this attempt's desktop before sleeping, so the next round opens the then
        // current one.
        desktop.close();
        std::this_thread::sleep_for(kDesktopAttemptInterval);
    }

    LOG(WARNING) << "Exceeded the number of attempts";
    return false;
}

int runHostMain(int argc, char* argv[], bool logging_initialized)
{
    // Qt's messages are sent to the log only if the log was opened.
    if (logging_initialized)
        qInstallMessageHandler(qt_base::messageHandler);

    base::CommandLine command_line(base::CommandLine::NO_PROGRAM);
    base::CommandLine::StringVector arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(base::utf16FromLocal(argv[i]));
    command_line.initFromArgv(arguments);
    writeLogHeader(command_line);

    const bool hidden = command_line.containsSwitch(u"hidden");
    if (hidden)
    {
        LOG(INFO) << "Has 'hidden' switch";
        // Comes before the Application object is built, so no user interface exists until the
        // thread is attached to a desktop.
        if (!waitForValidInputDesktop())
            return 1;
    }

    // Qt reads the scaling attribute when the application object is created, so it has to be set
    // before that.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    host::Application application(argc, argv);
    // Otherwise Qt could end the program when the last QEventLoopLocker goes away, even though the
    // host is meant to stay in the tray.
    QCoreApplication::setQuitLockEnabled(false);

    if (!host::integrityCheck())
    {
        LOG(WARNING) << "Integrity check failed";
        QMessageBox::warning(nullptr, Texts::tr("Warning"),
            Texts::tr("Application integrity check failed. Components are missing or damaged."),
            QMessageBox::Ok);
        return 1;
    }
    LOG(INFO) << "Integrity check passed successfully";

    const bool silent = command_line.containsSwitch(u"silent");
    const bool has_import = command_line.containsSwitch(u"import");
    const bool has_export = command_line.containsSwitch(u"export");

    // Refused as a pair, since either one would end the program and the other would be passed
    // over. Silent mode drops the message box but keeps exit code 1.
    if (has_import && has_export)
    {
        LOG(WARNING) << "Import and export are specified at the same time";
        if (!silent)
        {
            QMessageBox::warning(nullptr, Texts::tr("Warning"),
                Texts::tr("Export and import parameters can not be specified together."),
                QMessageBox::Ok);
        }
        return 1;
    }

    if (has_import)
    {
        const std::filesystem::path path(base::utf8FromUtf16(command_line.switchValue(u"import")));
        // The exit code tells a calling script how it went: 0 for success, 1 for failure. The same
        // holds for the export.
        return host::SettingsUtil::importFromFile(path, silent, nullptr) ? 0 : 1;
    }

    if (has_export)
    {
        const std::filesystem::path path(base::utf8FromUtf16(command_line.switchValue(u"export")));
        return host::SettingsUtil::exportToFile(path, silent, nullptr) ? 0 : 1;
    }

    if (command_line.containsSwitch(u"update"))
    {
        common::UpdateDialog dialog(QString::fromStdU16String(host::HostSettings().updateServer()),
                                    QStringLiteral("host"));
        dialog.show();
        dialog.activateWindow();
        application.quitOnLastWindowClosed();
        return QCoreApplication::exec();
    }

    if (command_line.containsSwitch(u"version"))
    {
        QMessageBox::information(nullptr, Texts::tr("Orvel Host"),
            Texts::tr("Application version: %1.%2.%3.%4.").arg(2).arg(10).arg(0).arg(0),
            QMessageBox::Ok);
        return 0;
    }

    if (command_line.containsSwitch(u"help"))
        return 0;

    if (command_line.containsSwitch(u"config"))
    {
        if (!base::win::isProcessElevated())
        {
            LOG(INFO) << "Process not eleavated";
            return 0;
        }

        // A set password has to be entered before the settings are shown; cancelling ends the
        // program with code 0, like a normal close.
        if (host::HostSettings().passwordProtection())
        {
            host::CheckPasswordDialog dialog;
            if (dialog.exec() != QDialog::Accepted)
                return 0;
        }

        host::ConfigDialog().exec();
        return 0;
    }

    if (application.isRunning())
    {
        LOG(INFO) << "Application already running";
        // The instance that is already running is told to come forward, and this one ends. In the
        // running instance the activated signal reaches the main window.
        application.activate();
        return 0;
    }

    LOG(INFO) << "Application not running yet";

    int result;
    {
        // The block destroys the window before the function returns, and so before the application
        // object it is connected to.
        host::MainWindow window;
        // Connected before the event loop starts, so a second start of the program can bring up
        // this window even when it is hidden.
        QObject::connect(&application, &host::Application::activated,
                         &window, &host::MainWindow::activateHost);

        if (!hidden)
        {
            LOG(INFO) << "Show window";
            window.show();
            window.activateWindow();
        }
        else
        {
            LOG(INFO) << "Hide window to tray";
            window.hideToTray();
        }

        window.connectToService();
        result = QCoreApplication::exec();
    }
    return result;
}

} // namespace

// Wraps the whole run between opening and closing the log. Resources are registered first, so they
// are there for the first window or message box.
int hostMain(int argc, char* argv[])
{
    common::initCommonUiResources();
    host::initHostUiResources();

    base::installFailureHandler(u"orvel_host");

    const bool logging_initialized = base::initLogging(base::LoggingSettings());
    // The application object and the windows live inside this call, so they are gone, and their
    // last messages logged, before logging is shut down.
    const int result = runHostMain(argc, argv, logging_initialized);
    if (logging_initialized)
        base::shutdownLogging();
    return result;
}
