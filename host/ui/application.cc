#include "host/ui/application.h"

#include "base/logging.h"
#include "common/ui/resources.h"
#include "host/ui/resources.h"
#include "qt_base/locale_loader.h"

#include <QLocale>

namespace host {

namespace {

// Always there: the texts in the sources.
const QString kBuiltInLocale = QStringLiteral("en");

} // namespace

const char Application::kActivateMessage[] = "activate";

Application::Application(int& argc, char* argv[])
    : qt_base::Application(argc, argv),
      settings_(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("orvel"),
                QStringLiteral("host"))
{
    LOG(INFO) << "Ctor";

    common::initCommonUiResources();
    initHostUiResources();

    setOrganizationName(QStringLiteral("Orvel"));
    setApplicationName(QStringLiteral("Host"));
    setApplicationVersion(QStringLiteral("2.10.0.0"));
    setAttribute(Qt::AA_DisableWindowContextHelpButton);

    // The session manager ends the session with SIGTERM, which Qt does not turn into a quit on
    // its own; no native end-of-session message reaches the event loop, so no filter is needed.

    connect(this, &qt_base::Application::messageReceived, this, [this](const QByteArray& message) {
        if (message == kActivateMessage)
        {
            LOG(INFO) << "Activate message received";
            emit activated();
        }
        else
        {
            LOG(ERROR) << "Unhandled message";
        }
    });

    // A locale without translation falls back to the built-in English, which always exists.
    const QString current = locale();
    if (current != kBuiltInLocale && !localeLoader()->contains(current))
        settings_.setValue(QStringLiteral("Locale"), kBuiltInLocale);

    localeLoader()->installTranslators(locale());
}

Application::~Application()
{
    LOG(INFO) << "Dtor";
}

// static
Application* Application::instance()
{
    return static_cast<Application*>(QCoreApplication::instance());
}

QString Application::locale() const
{
    return settings_.value(QStringLiteral("Locale"), QLocale::system().name()).toString();
}

void Application::activate()
{
    LOG(INFO) << "Sending activate message";
    sendMessage(QByteArray(kActivateMessage));
}

} // namespace host
