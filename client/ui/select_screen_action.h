#ifndef CLIENT_UI_SELECT_SCREEN_ACTION_H
#define CLIENT_UI_SELECT_SCREEN_ACTION_H

#include "proto/desktop_extensions.pb.h"

#include <QAction>

namespace client {

// A checkable entry of the monitor menu holding the screen it selects.
class SelectScreenAction final : public QAction
{
    Q_OBJECT

public:
    // The "Full Desktop" entry (screen id -1).
    explicit SelectScreenAction(QObject* parent);
    SelectScreenAction(const proto::Screen& screen, const QString& title, QObject* parent);

    const proto::Screen& screen() const { return screen_; }

private:
    proto::Screen screen_;
};

} // namespace client

#endif // CLIENT_UI_SELECT_SCREEN_ACTION_H
