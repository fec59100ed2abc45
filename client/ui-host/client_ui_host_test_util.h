#ifndef CLIENT_UI_HOST_CLIENT_UI_HOST_TEST_UTIL_H
#define CLIENT_UI_HOST_CLIENT_UI_HOST_TEST_UTIL_H

#include <QString>

#include <functional>

class QWidget;

namespace client::test {

// Runs |action| from an event loop and tells whether it made the application quit (which ends
// every running event loop), without ending the application object's own life.
bool quitsApplication(const std::function<void()>& action);

// Keeps a picture of |widget| as |name|.png in $ORVEL_SCREENSHOT_DIR when that is set.
void saveShot(QWidget* widget, const QString& name);

} // namespace client::test

#endif // CLIENT_UI_HOST_CLIENT_UI_HOST_TEST_UTIL_H
