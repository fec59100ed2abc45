/*
 * Helps window tests by answering message boxes from a timer and by saving pictures of widgets.
 * The timer polls the top-level widgets, notes each visible box's text and then closes it.
 */
#include "client/ui/message_box_test_util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>

namespace client::test {

MessageBoxAnswerer::MessageBoxAnswerer()
{
    // A box shown with exec() runs its own event loop, where this timer still fires, so the
    // blocked test goes on.
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this]()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            texts_.append(box->text());
            QAbstractButton* button = box->button(QMessageBox::Ok);
            if (!button)
                button = box->button(QMessageBox::Yes);
            // A box with neither Ok nor Yes is rejected, so it cannot hold up the test.
            if (button)
                button->click();
            else
                box->reject();
        }
    });
    timer_.start();
}

MessageBoxAnswerer::~MessageBoxAnswerer() = default;

void saveScreenshot(QWidget* widget, const QString& name)
{
    savePicture(widget->grab(), name);
}

void savePicture(const QPixmap& picture, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    picture.save(dir + QLatin1Char('/') + name + QLatin1String(".png"));
}

} // namespace client::test
