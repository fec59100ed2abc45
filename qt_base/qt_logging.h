#ifndef QT_BASE_QT_LOGGING_H
#define QT_BASE_QT_LOGGING_H

#include <QtGlobal>

#include <ostream>

class QMessageLogContext;
class QPoint;
class QRect;
class QSize;
class QString;

namespace qt_base {

// Routes Qt's own messages into the system's log; installed with qInstallMessageHandler once
// logging is up. Every Qt message is written, whatever the configured minimum level.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

} // namespace qt_base

// In the global namespace, beside the Qt types, so that argument-dependent lookup finds them.
std::ostream& operator<<(std::ostream& out, const QString& text);
std::ostream& operator<<(std::ostream& out, const QPoint& point);
std::ostream& operator<<(std::ostream& out, const QRect& rect);
std::ostream& operator<<(std::ostream& out, const QSize& size);

#endif // QT_BASE_QT_LOGGING_H
