#ifndef CLIENT_UI_NO_FOCUS_FRAME_DELEGATE_H
#define CLIENT_UI_NO_FOCUS_FRAME_DELEGATE_H

#include <QStyledItemDelegate>

// Paints list rows like the standard delegate but never with a focus frame.
class NoFocusFrameDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const final;
};

#endif // CLIENT_UI_NO_FOCUS_FRAME_DELEGATE_H
