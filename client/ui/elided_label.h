#ifndef CLIENT_UI_ELIDED_LABEL_H
#define CLIENT_UI_ELIDED_LABEL_H

#include <QLabel>

namespace client {

// A one-line label that never widens its layout: text that does not fit ends in "...", and
// text() keeps the whole text for whoever reads it.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

    // The text as painted at the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace client

#endif // CLIENT_UI_ELIDED_LABEL_H
