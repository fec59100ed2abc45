#include "qt_base/qt_logging.h"

#include "base/logging.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace qt_base {

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    base::LoggingSeverity severity;
    switch (type)
    {
        case QtDebugMsg:
        case QtInfoMsg:
            severity = base::LOG_INFO;
            break;

        // Never LOG_FATAL: Qt aborts by itself after a fatal message.
        case QtCriticalMsg:
        case QtFatalMsg:
            severity = base::LOG_ERROR;
            break;

        default:
            severity = base::LOG_WARNING;
            break;
    }

    // An account without a login session of its own (a display served to another user, a
    // service's helper) has no runtime folder, and Qt takes a private one in /tmp: the normal
    // state of such programs on Linux, not a fault.
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
    {
        severity = base::LOG_INFO;
    }

    const char* file = context.file ? context.file : "<filename>";
    const char* function = context.function ? context.function : "<function>";

    // Built directly: Qt's messages bypass the minimum level.
    base::LogMessage log_message(file, context.line, function, severity);
    log_message.stream() << message;
}

} // namespace qt_base

std::ostream& operator<<(std::ostream& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return out.write(utf8.constData(), utf8.size());
}

std::ostream& operator<<(std::ostream& out, const QPoint& point)
{
    return out << "QPoint(" << point.x() << ' ' << point.y() << ')';
}

std::ostream& operator<<(std::ostream& out, const QRect& rect)
{
    return out << "QRect(" << rect.left() << ' ' << rect.top() << ' ' << rect.width() << 'x'
               << rect.height() << ')';
}

std::ostream& operator<<(std::ostream& out, const QSize& size)
{
    return out << "QSize(" << size.width() << ' ' << size.height() << ')';
}
