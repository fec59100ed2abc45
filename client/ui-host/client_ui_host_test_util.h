#ifndef CLIENT_UI_HOST_CLIENT_UI_HOST_TEST_UTIL_H
#define CLIENT_UI_HOST_CLIENT_UI_HOST_TEST_UTIL_H

#include <QString>

class QWidget;

namespace client::test {

// Keeps a picture of |widget| as |name|.png in $ORVEL_SCREENSHOT_DIR when that is set.
void saveShot(QWidget* widget, const QString& name);

} // namespace client::test

#endif // CLIENT_UI_HOST_CLIENT_UI_HOST_TEST_UTIL_H
