/*
 * Clears the focus flag in a copy, since the style option arrives as const.
 */
#include "client/ui/no_focus_frame_delegate.h"

void NoFocusFrameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    QStyleOptionViewItem copy(option);
    copy.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, copy, index);
}
