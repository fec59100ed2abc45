#include "client/ui-host/client_main.h"

#include "base/desktop/x11/x_connection_check.h"
#include "base/failure_handler.h"
#include "base/files/base_paths.h"
#include "base/logging.h"
#include "base/strings/unicode.h"
#include "base/win/process_util.h"
#include "client/ui-host/client_host_window.h"
#include "client/ui-host/client_host_window_util.h"
#include "client/ui-host/client_ui_host_resources.h"
#include "client/ui-host/command_line_redaction.h"
#include "client/ui-host/host_main_init.h"
#include "client/ui/application.h"
#include "client/ui/command_line.h"
#include "client/ui/sys_info_resources.h"
#include "common/ui/resources.h"
#include "host/ui/resources.h"
#include "qt_base/qt_logging.h"

#include <QCommandLineParser>
#include <QFile>
#include <QMessageBox>
#include <QStyleFactory>

#include <cstring>
#include <memory>
#include <strings.h>

namespace {

// The installer used to open the program folder to every account. Other users must never be
// able to change the program or the files beside it (the host service starts it with full
// rights), and per-user data lives in each user's own folders, so nothing is changed.
int setPrivilege()
{
    std::filesystem::path exec_dir;
    base::BasePaths::currentExecDir(&exec_dir);
    LOG(INFO) << "Exe Path " << exec_dir;
    LOG(INFO) << "The program folder keeps its permissions: other accounts get no write access";
    return 0;
}

QString logArguments(const QStringList& arguments)
{
    std::vector<std::u16string> list;
    for (const QString& argument : arguments)
        list.push_back(argument.toStdU16String());

    QString text = QStringLiteral("QStringList(");
    bool first = true;
    for (const std::u16string& argument : client::redactedArguments(list))
    {
        if (!first)
            text += QStringLiteral(", ");
        text += QLatin1Char('"') + QString::fromStdU16String(argument) + QLatin1Char('"');
        first = false;
    }
    return text + QLatin1Char(')');
}

bool hasConfigSwitch(const QStringList& arguments)
{
    for (int i = 1; i < arguments.size(); ++i)
    {
        if (arguments[i].compare(QLatin1String("--config"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The elevated copy that the main window starts for the host settings: password, dialog, end.
int runHostSettings()
{
    if (!base::win::isProcessElevated())
    {
        LOG(WARNING) << "Host settings requested without full rights";
        QMessageBox::warning(nullptr, QCoreApplication::translate("Host", "Warning"),
            QCoreApplication::translate("Host",
                "The host settings can only be changed with administrator rights."),
            QMessageBox::Ok);
        return 1;
    }

    LOG(INFO) << "Settings dialog open";
    client::runHostSettingsDialog(nullptr);
    LOG(INFO) << "Settings dialog close";
    return 0;
}

} // namespace

int clientMain(int argc, char* argv[])
{
    // Before anything opens a display, in every mode: the session's interface, the host settings
    // that it starts with full rights, a session window. Each X connection (Qt's among them) goes
    // only to the display's checked socket, so the user's cookie reaches no other account.
    base::x11::checkXConnections();

    common::initCommonUiResources();
    host::initHostUiResources();
    client::initSysInfoResources();
    client::initClientUiHostResources();

    base::installFailureHandler(u"ravlin");

    base::ScopedLogging logging;
    if (logging.isInitialized())
        qInstallMessageHandler(qt_base::messageHandler);

    if (argc >= 2 && argv[1] && strcasecmp(argv[1], "--set-privilege") == 0)
        return setPrivilege();

    const HostMainInitResult init_result = hostMainInit(argc, argv);
    if (init_result == HostMainInitResult::NO_INPUT_DESKTOP)
        return 1;

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);

    client::Application application(argc, argv);

    if (init_result == HostMainInitResult::CHECK_FAILED)
    {
        showIntegrityCheckWarning();
        return 1;
    }

    QCoreApplication::setQuitLockEnabled(false);

    LOG(INFO) << "Version: " << "2.10.0.0";
    LOG(INFO) << "Git branch: " << "";
    LOG(INFO) << "Git commit: " << "";
    LOG(INFO) << "Command line: " << logArguments(QCoreApplication::arguments()).toStdString();

    // Before the single-instance check and the option parser: the running main window is
    // the one that asked for this copy.
    if (hasConfigSwitch(QCoreApplication::arguments()))
        return runHostSettings();

    // Unknown options, "--help" and "--version" end the program here.
    QCommandLineParser parser;
    client::setupCommandLineParser(&parser);
    parser.process(application);
    client::hidePasswordArgument(argc, argv);

    std::unique_ptr<client::ClientHostWindow> window = std::make_unique<client::ClientHostWindow>();

    // One session window straight from the command line; the main window stays hidden.
    if (parser.isSet(QStringLiteral("address")))
        return client::runCommandLineSession(parser);

    QFile style_sheet(QStringLiteral(":/file/style.qss"));
    if (style_sheet.open(QFile::ReadOnly))
        application.setStyleSheet(QString::fromUtf8(style_sheet.readAll()));
    else
        LOG(ERROR) << "sytle.css open failed";

    if (QStyle* style = QStyleFactory::create(QStringLiteral("WindowsVista")))
        QApplication::setStyle(style);

    if (application.isRunning())
    {
        LOG(INFO) << "Application already running";
        application.activate();
        return 0;
    }

    QObject::connect(&application, &client::Application::activated,
                     window.get(), &client::ClientHostWindow::activateHost);

    if (parser.isSet(QStringLiteral("hidden")))
    {
        window->hideToTray();
    }
    else
    {
        window->show();
        window->activateWindow();
    }

    window->connectToService();
    style_sheet.close();
    return QApplication::exec();
}
