#ifndef HOST_UI_RECORDING_NOTICE_H
#define HOST_UI_RECORDING_NOTICE_H

#include <string>

class QSystemTrayIcon;

namespace host {

// The tray balloon telling that a client started or stopped recording the screen.
void showRecordingNotice(QSystemTrayIcon* tray_icon, const std::string& computer_name,
                         const std::string& user_name, bool started);

} // namespace host

#endif // HOST_UI_RECORDING_NOTICE_H
