/*
 * Builds checkable menu entries that carry a screen: the full desktop under id -1, or a copy of
 * the screen passed in.
 */
#include "client/ui/select_screen_action.h"

namespace client {

SelectScreenAction::SelectScreenAction(QObject* parent)
    : QAction(parent)
{
    setText(tr("Full Desktop"));
    setCheckable(true);
    screen_.set_id(-1);
}

SelectScreenAction::SelectScreenAction(const proto::Screen& screen, const QString& title,
                                       QObject* parent)
    : QAction(parent),
      screen_(screen)
{
    setText(title);
    setCheckable(true);
}

} // namespace client
