#ifndef CLIENT_UI_MESSAGE_BOX_TEST_UTIL_H
#define CLIENT_UI_MESSAGE_BOX_TEST_UTIL_H

#include <QString>
#include <QStringList>
#include <QTimer>

class QPixmap;
class QWidget;

namespace client::test {

// While it lives, answers every visible message box with its Ok (or Yes) button and keeps the
// texts it saw.
class MessageBoxAnswerer
{
public:
    MessageBoxAnswerer();
    ~MessageBoxAnswerer();

    const QStringList& texts() const { return texts_; }

private:
    QTimer timer_;
    QStringList texts_;
};

// Saves a picture of |widget| as <name>.png into $ORVEL_SCREENSHOT_DIR when that is set.
void saveScreenshot(QWidget* widget, const QString& name);
void savePicture(const QPixmap& picture, const QString& name);

} // namespace client::test

#endif // CLIENT_UI_MESSAGE_BOX_TEST_UTIL_H
