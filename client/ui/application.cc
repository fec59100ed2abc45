/*
 * Sets up the client's application object: its identity, its behavior at the end of a desktop
 * session, the message that activates a running instance, and the interface language. activate()
 * sends a fixed message, and the instance that receives it turns it into the activated() signal.
 * The constructor picks the language last, and setupLocale() stores a replacement when the saved
 * locale has no translation.
 */
#include "client/ui/application.h"

#include "base/logging.h"
#include "common/ui/theme_icon.h"
#include "qt_base/locale_loader.h"
#include "qt_base/qt_logging.h"

#include <QIcon>
#include <QLocale>
#include <QSessionManager>

namespace client {

namespace {

const QByteArray kActivateMessage = QByteArrayLiteral("activate");

} // namespace

// The language of the texts in the source, so setupLocale() accepts it without asking the loader
// for a translation.
const char Application::kBuiltInLocale[] = "en";

Application::Application(int& argc, char* argv[])
    : qt_base::Application(argc, argv),
      recent_devices_(DeviceListStorage::kFolderName, DeviceListStorage::kRecentFileName),
      favorite_devices_(DeviceListStorage::kFolderName, DeviceListStorage::kFavoritesFileName)
{
    setOrganizationName(QStringLiteral("Ravlin"));
    setApplicationName(QStringLiteral("Client"));
    setApplicationVersion(QStringLiteral("2.10.0.0"));
    setAttribute(Qt::AA_DisableWindowContextHelpButton, true);
    setWindowIcon(common::themeIcon(QStringLiteral(":/img/main.ico")));

    // The end of the desktop session must not close the windows behind the user's back (the
    // program may be the host's tray interface): answering the session manager is ours alone.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    setFallbackSessionManagementEnabled(false);
    QT_WARNING_POP
    connect(this, &QGuiApplication::commitDataRequest, this, [](QSessionManager& manager)
    {
        // The handler neither cancels the session end nor closes a window.
        LOG(INFO) << "Session end requested";
        manager.release();
    });

    connect(this, &qt_base::Application::messageReceived, this, &Application::onMessageReceived);

    setupLocale();
}

Application::~Application() = default;

// static
Application* Application::instance()
{
    // Null when no application object exists or when it is of another class.
    return qobject_cast<Application*>(QCoreApplication::instance());
}

void Application::activate()
{
    LOG(INFO) << "Sending activate message";
    sendMessage(kActivateMessage);
}

void Application::onMessageReceived(const QByteArray& message)
{
    if (message == kActivateMessage)
    {
        LOG(INFO) << "Activate message received";
        emit activated();
    }
    else
    {
        LOG(ERROR) << "Unhandled message";
    }
}

void Application::setupLocale()
{
    qt_base::LocaleLoader* loader = localeLoader();
    const QString built_in = QString::fromLatin1(kBuiltInLocale);
    const QString stored = settings_.locale();

    // A stored locale that can be used is left as it is.
    if (stored != built_in && !loader->contains(stored))
    {
        // A system locale comes as "zh" or "pt-PT"; translations are named "zh_CN" or "pt".
        const QString full_name = QLocale(stored).name();
        // The full name is tried before the bare language: "zh" expands to "zh_CN", while "pt-PT"
        // becomes "pt_PT" and, if that has no translation, falls back to "pt".
        const QString language = full_name.section(QLatin1Char('_'), 0, 0);

        QString chosen = built_in;
        if (loader->contains(full_name))
            chosen = full_name;
        else if (loader->contains(language))
            chosen = language;
        else
            LOG(INFO) << "No translation for " << stored << "; using the built-in texts";

        // Saved so that the settings name the language really in use; the call below reads it back
        // from there.
        settings_.setLocale(chosen);
    }

    loader->installTranslators(settings_.locale());
}

} // namespace client
