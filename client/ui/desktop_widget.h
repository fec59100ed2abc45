#ifndef CLIENT_UI_DESKTOP_WIDGET_H
#define CLIENT_UI_DESKTOP_WIDGET_H

#include "proto/desktop_session.pb.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <set>

namespace base {
class Frame;
} // namespace base

namespace client {

class FrameQImage;

// Shows the remote screen and turns local mouse and keyboard input into protocol events in its
// own coordinates. While it has the focus and key combinations are on it grabs the keyboard, so
// Alt+Tab, Super and the like go to the remote side. It never talks to the network.
class DesktopWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWheelStep = 120;

    explicit DesktopWidget(QWidget* parent);
    ~DesktopWidget() override;

    // |frame| must be a FrameQImage (the window's frame factory makes only those).
    void setDesktopFrame(std::shared_ptr<base::Frame> frame);
    std::shared_ptr<FrameQImage> desktopFrame() const { return frame_; }

    void setCursorShape(const QPixmap& cursor_shape, const QPoint& hotspot);
    void setCursorPosition(const QPoint& cursor_position);
    QPoint cursorPosition() const { return cursor_position_; }

    // |delta| is the wheel's angle delta, (0, 0) for other events.
    void doMouseEvent(QEvent::Type event_type, Qt::MouseButtons buttons, const QPoint& pos,
                      const QPoint& delta = QPoint());
    void doKeyEvent(QKeyEvent* event);

    void releaseKeys();
    void releaseMouseButtons();

    bool keyCombinationsEnabled() const { return key_combinations_enabled_; }
    bool remoteCursorPositionEnabled() const { return remote_cursor_position_enabled_; }

signals:
    void sig_mouseEvent(const proto::MouseEvent& event);
    void sig_keyEvent(const proto::KeyEvent& event);

public slots:
    void executeKeyCombination(int key_sequence);
    void enableKeyCombinations(bool enable);
    void enableRemoteCursorPosition(bool enable);
    void userLeftFromWindow();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onMouse(QMouseEvent* event);
    void sendKeyEvent(uint32_t usb_keycode, uint32_t flags);
    void onApplicationStateChanged(Qt::ApplicationState state);
    void updateKeyboardGrab();

    QPainter painter_;
    std::shared_ptr<FrameQImage> frame_;

    bool key_combinations_enabled_ = true;
    bool remote_cursor_position_enabled_ = false;
    bool keyboard_grabbed_ = false;

    QPixmap cursor_pixmap_;
    QPoint cursor_position_;
    QPoint cursor_hotspot_;

    QPoint last_mouse_pos_;
    uint32_t last_mouse_mask_ = 0;
    // Wheel angle not yet sent: fine-grained wheels and touchpads report parts of a step.
    int wheel_remainder_ = 0;

    std::set<uint32_t> pressed_keys_;
};

} // namespace client

#endif // CLIENT_UI_DESKTOP_WIDGET_H
