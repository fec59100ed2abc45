/*
 * Paints the remote frame stretched over the widget and turns Qt mouse and key events into
 * protocol messages, emitted as signals. Mouse handlers go through onMouse() to doMouseEvent(),
 * which drops repeats by comparing with the last position and button mask; key handlers go through
 * doKeyEvent() to sendKeyEvent(), which records held keys. From that stored state
 * releaseMouseButtons() and releaseKeys() let go of held input when the focus or the application's
 * active state is lost. Mouse input and painting need a frame first; keys do not.
 */
#include "client/ui/desktop_widget.h"

#include "base/logging.h"
#include "client/frame_qimage.h"
#include "client/ui/key_map.h"
#include "client/ui/lock_key_state.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cstdlib>

namespace client {

namespace {

// Wheel bits stand for one step, not for something held, so doMouseEvent() strips them from the
// mask it remembers.
constexpr uint32_t kWheelMask = proto::MouseEvent::WHEEL_UP | proto::MouseEvent::WHEEL_DOWN;

uint32_t buttonMask(Qt::MouseButtons buttons)
{
    uint32_t mask = 0;
    if (buttons & Qt::LeftButton)
        mask |= proto::MouseEvent::LEFT_BUTTON;
    if (buttons & Qt::MiddleButton)
        mask |= proto::MouseEvent::MIDDLE_BUTTON;
    if (buttons & Qt::RightButton)
        mask |= proto::MouseEvent::RIGHT_BUTTON;
    return mask;
}

} // namespace

DesktopWidget::DesktopWidget(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking Qt reports moves only while a button is down, and plain hovering would not
    // be sent.
    setAttribute(Qt::WA_MouseTracking);

    connect(qGuiApp, &QGuiApplication::applicationStateChanged,
            this, &DesktopWidget::onApplicationStateChanged);
}

DesktopWidget::~DesktopWidget()
{
    if (keyboard_grabbed_)
        releaseKeyboard();
}

void DesktopWidget::setDesktopFrame(std::shared_ptr<base::Frame> frame)
{
    // The cast gives null for a null frame or another frame type. Either way the old frame is
    // dropped, and mouse input and painting stop until a FrameQImage is set.
    frame_ = std::dynamic_pointer_cast<FrameQImage>(frame);
    if (frame && !frame_)
        LOG(ERROR) << "Frame of an unexpected type";
}

void DesktopWidget::setCursorShape(const QPixmap& cursor_shape, const QPoint& hotspot)
{
    cursor_pixmap_ = cursor_shape;
    cursor_hotspot_ = hotspot;

    if (cursor_pixmap_.isNull())
        setCursor(Qt::ArrowCursor);
    else
        setCursor(QCursor(cursor_pixmap_, hotspot.x(), hotspot.y()));
}

void DesktopWidget::setCursorPosition(const QPoint& cursor_position)
{
    cursor_position_ = cursor_position;
    update();
}

void DesktopWidget::doMouseEvent(QEvent::Type event_type, Qt::MouseButtons buttons,
                                 const QPoint& pos, const QPoint& delta)
{
    if (!frame_)
        return;

    // A move keeps the remembered mask instead of its own buttons, so after releaseMouseButtons()
    // a drag goes on as plain movement.
    uint32_t mask = event_type == QEvent::MouseMove ? last_mouse_mask_ : buttonMask(buttons);
    int wheel_steps = 0;

    if (event_type == QEvent::Wheel)
    {
        // Horizontal scrolling has no remote counterpart. Parts of a step add up; a change of
        // direction starts over.
        const int dy = delta.y();
        if (dy == 0)
            return;
        if ((dy > 0) != (wheel_remainder_ > 0))
            wheel_remainder_ = 0;
        wheel_remainder_ += dy;

        // An angle of 300 gives two steps and leaves 60. The remainder keeps its sign: -130 gives
        // one step and leaves -10.
        wheel_steps = std::abs(wheel_remainder_) / kWheelStep;
        if (wheel_steps == 0)
            return;
        wheel_remainder_ %= kWheelStep;

        mask |= dy < 0 ? proto::MouseEvent::WHEEL_DOWN : proto::MouseEvent::WHEEL_UP;
    }

    // Skips events that change nothing. A wheel step still gets past at an unmoved position,
    // because the stored mask has no wheel bits.
    if (pos == last_mouse_pos_ && mask == last_mouse_mask_)
        return;

    last_mouse_pos_ = pos;
    last_mouse_mask_ = mask & ~kWheelMask;

    proto::MouseEvent event;
    event.set_mask(mask);
    event.set_x(pos.x());
    event.set_y(pos.y());

    // The mask tells the wheel's direction but not how far it turned, so an angle of 240 sends two
    // equal events.
    const int count = wheel_steps ? wheel_steps : 1;
    for (int i = 0; i < count; ++i)
        emit sig_mouseEvent(event);
}

void DesktopWidget::doKeyEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_CapsLock || key == Qt::Key_NumLock)
        return;

    // Other keys are still sent, so Shift+A then arrives as A alone.
    if (!key_combinations_enabled_ &&
        (key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Shift ||
         key == Qt::Key_Meta))
    {
        return;
    }

    uint32_t flags = LockKeyState::flags();
    if (event->type() == QEvent::KeyPress)
        flags |= proto::KeyEvent::PRESSED;

    // On X the native scan code is the server's key code. Platforms without one (offscreen,
    // synthesised events) give 0: the Qt key is the next best source.
    const uint32_t native = event->nativeScanCode();
    // A scan code without a usage is not retried with the Qt key; the event is dropped.
    uint32_t usb_keycode = native ? KeyMap::usbFromXKeycode(native) : KeyMap::usbFromQtKey(key);
    if (!usb_keycode)
        return;

    sendKeyEvent(usb_keycode, flags);
}

// Sends one release for each recorded key, in ascending order. A second call finds the set empty
// and sends nothing.
void DesktopWidget::releaseKeys()
{
    const uint32_t flags = LockKeyState::flags();
    // Take the set first: a slot may press keys again.
    std::set<uint32_t> keys;
    keys.swap(pressed_keys_);

    for (uint32_t usb_keycode : keys)
    {
        proto::KeyEvent event;
        event.set_keycode(usb_keycode);
        event.set_flags(flags);
        emit sig_keyEvent(event);
    }
}

void DesktopWidget::releaseMouseButtons()
{
    if (!last_mouse_mask_)
        return;

    // Cleared before the signal, so a slot that calls this again sends nothing more. One event
    // with mask 0 releases all buttons together.
    last_mouse_mask_ = 0;

    proto::MouseEvent event;
    event.set_mask(0);
    event.set_x(last_mouse_pos_.x());
    event.set_y(last_mouse_pos_.y());
    emit sig_mouseEvent(event);
}

void DesktopWidget::executeKeyCombination(int key_sequence)
{
    const uint32_t flags = LockKeyState::flags();
    // The low 25 bits are the key, the modifiers lie above: 0x0D000007 is Alt and Control
    // (0x0C000000) plus Delete (0x01000007). An unknown key returns before any modifier goes down.
    const uint32_t usb_keycode = KeyMap::usbFromQtKey(key_sequence & 0x1FFFFFF);
    if (!usb_keycode)
        return;

    struct Modifier
    {
        int qt_modifier;
        uint32_t usb_keycode;
    };
    static const Modifier kModifiers[] = {
        { Qt::AltModifier, 0x0700E2 },
        { Qt::ControlModifier, 0x0700E0 },
        { Qt::ShiftModifier, 0x0700E1 },
        { Qt::MetaModifier, 0x0700E3 },
    };

    // Bypasses sendKeyEvent() and leaves the set of held keys alone; each press sent below has its
    // own release.
    auto send = [this](uint32_t keycode, uint32_t event_flags)
    {
        proto::KeyEvent event;
        event.set_keycode(keycode);
        event.set_flags(event_flags);
        emit sig_keyEvent(event);
    };

    for (const Modifier& modifier : kModifiers)
    {
        if (key_sequence & modifier.qt_modifier)
            send(modifier.usb_keycode, flags | proto::KeyEvent::PRESSED);
    }
    send(usb_keycode, flags | proto::KeyEvent::PRESSED);

    send(usb_keycode, flags);
    for (auto it = std::rbegin(kModifiers); it != std::rend(kModifiers); ++it)
    {
        if (key_sequence & it->qt_modifier)
            send(it->usb_keycode, flags);
    }
}

void DesktopWidget::enableKeyCombinations(bool enable)
{
    key_combinations_enabled_ = enable;
    updateKeyboardGrab();
}

void DesktopWidget::enableRemoteCursorPosition(bool enable)
{
    remote_cursor_position_enabled_ = enable;
    update();
}

void DesktopWidget::userLeftFromWindow()
{
    releaseMouseButtons();
    releaseKeys();
}

void DesktopWidget::mousePressEvent(QMouseEvent* event)
{
    onMouse(event);
}

void DesktopWidget::mouseReleaseEvent(QMouseEvent* event)
{
    onMouse(event);
}

void DesktopWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    onMouse(event);
}

void DesktopWidget::mouseMoveEvent(QMouseEvent* event)
{
    onMouse(event);
}

void DesktopWidget::keyPressEvent(QKeyEvent* event)
{
    doKeyEvent(event);
}

void DesktopWidget::keyReleaseEvent(QKeyEvent* event)
{
    doKeyEvent(event);
}

void DesktopWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    updateKeyboardGrab();
}

void DesktopWidget::focusOutEvent(QFocusEvent* event)
{
    // Later key releases go to whatever has the focus next, so keys not released here would stay
    // down on the remote side.
    releaseMouseButtons();
    releaseKeys();
    updateKeyboardGrab();
    QWidget::focusOutEvent(event);
}

void DesktopWidget::leaveEvent(QEvent* event)
{
    // Keys stay held: they follow the focus, not the pointer.
    releaseMouseButtons();
    QWidget::leaveEvent(event);
}

void DesktopWidget::paintEvent(QPaintEvent* /* event */)
{
    if (!frame_)
        return;

    painter_.begin(this);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform);
    {
        // The decoder writes into the same pixels on the IO thread.
        std::unique_lock<std::mutex> lock = frame_->lock();
        painter_.drawImage(rect(), frame_->image());
    }

    if (remote_cursor_position_enabled_)
    {
        if (cursor_pixmap_.isNull())
        {
            painter_.setBrush(QBrush(Qt::black, Qt::SolidPattern));
            painter_.setPen(QPen(Qt::white, 1));
            // Centres the dot: position (100, 100) gives a square starting at (97, 97).
            painter_.drawEllipse(QRect(cursor_position_ - QPoint(3, 3), QSize(6, 6)));
        }
        else
        {
            painter_.drawPixmap(cursor_position_ - cursor_hotspot_, cursor_pixmap_);
        }
    }

    // The painter is a member and outlives this call; left active, it would make the next begin()
    // fail.
    painter_.end();
}

void DesktopWidget::onMouse(QMouseEvent* event)
{
    const QPointF pos = event->localPos();
    // Rounds to the nearest pixel: (30.4, 40.6) becomes (30, 41). On a release, buttons() no
    // longer holds the released button.
    doMouseEvent(event->type(), event->buttons(), QPoint(qRound(pos.x()), qRound(pos.y())));
}

void DesktopWidget::sendKeyEvent(uint32_t usb_keycode, uint32_t flags)
{
    // A repeated press leaves the set unchanged but is still sent.
    if (flags & proto::KeyEvent::PRESSED)
        pressed_keys_.insert(usb_keycode);
    else
        pressed_keys_.erase(usb_keycode);

    proto::KeyEvent event;
    event.set_keycode(usb_keycode);
    event.set_flags(flags);
    emit sig_keyEvent(event);
}

void DesktopWidget::onApplicationStateChanged(Qt::ApplicationState state)
{
    LOG(WARNING) << "Application state changed: " << static_cast<int>(state);

    if (state != Qt::ApplicationActive)
    {
        releaseKeys();
        releaseMouseButtons();
    }
}

void DesktopWidget::updateKeyboardGrab()
{
    // The X server then sends every key here, the window manager's combinations included.
    const bool grab = key_combinations_enabled_ && hasFocus() && isActiveWindow();
    // Acts only on a change, so grabs and releases stay paired however often this is called. The
    // destructor relies on the same flag.
    if (grab == keyboard_grabbed_)
        return;

    if (grab)
        grabKeyboard();
    else
        releaseKeyboard();
    keyboard_grabbed_ = grab;
}

} // namespace client
