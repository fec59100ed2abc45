/*
 * Shows a tray balloon that names a user and a computer, worded for the start or the stop of a
 * recording.
 */
#include "host/ui/recording_notice.h"

#include "common/ui/theme_icon.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

namespace host {

namespace {

constexpr int kRecordingNoticeMs = 1200;

} // namespace

void showRecordingNotice(QSystemTrayIcon* tray_icon, const std::string& computer_name,
                         const std::string& user_name, bool started)
{
    // The macro only marks the literal for the translation tools and yields it unchanged; the
    // lookup is the translate call below, so both must name the same context.
    const char* text = started ? QT_TRANSLATE_NOOP("host::RecordingNotice",
                                                   "User \"%1\" (%2) started screen recording.")
                               : QT_TRANSLATE_NOOP("host::RecordingNotice",
                                                   "User \"%1\" (%2) stopped screen recording.");
    QString message = QCoreApplication::translate("host::RecordingNotice", text);

    // One call with both arguments fills both markers in a single pass, so a user name that itself
    // contains "%2" is shown as it is.
    message = message.arg(QString::fromStdString(user_name), QString::fromStdString(computer_name));
    tray_icon->showMessage(QCoreApplication::translate("host::RecordingNotice", "Orvel Host"),
                           message, common::themeIcon(QStringLiteral(":/img/main.ico")), kRecordingNoticeMs);
}

} // namespace host
