#include "client/ui/desktop_widget.h"

#include "base/desktop/frame.h"
#include "base/desktop/geometry.h"
#include "client/frame_factory_qimage.h"
#include "client/frame_qimage.h"
#include "client/ui/key_map.h"
#include "client/ui/window_test_util.h"

#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Last: the X headers define macros that clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef KeyPress
#undef KeyRelease

namespace client {

namespace {

constexpr uint32_t kLeft = proto::MouseEvent::LEFT_BUTTON;
constexpr uint32_t kRight = proto::MouseEvent::RIGHT_BUTTON;
constexpr uint32_t kUp = proto::MouseEvent::WHEEL_UP;
constexpr uint32_t kDown = proto::MouseEvent::WHEEL_DOWN;
constexpr uint32_t kPressed = proto::KeyEvent::PRESSED;
constexpr uint32_t kLockFlags = proto::KeyEvent::CAPSLOCK | proto::KeyEvent::NUMLOCK;

struct Mouse
{
    uint32_t mask;
    int x;
    int y;
    bool operator==(const Mouse& other) const
    {
        return mask == other.mask && x == other.x && y == other.y;
    }
};

struct Key
{
    uint32_t keycode;
    bool pressed;
    bool operator==(const Key& other) const
    {
        return keycode == other.keycode && pressed == other.pressed;
    }
};

void PrintTo(const Mouse& m, std::ostream* os) { *os << m.mask << "@" << m.x << "," << m.y; }
void PrintTo(const Key& k, std::ostream* os) { *os << std::hex << k.keycode << (k.pressed ? "+" : "-"); }

// A frame of one colour from the window's own frame factory.
std::shared_ptr<base::Frame> solidFrame(int width, int height, QRgb color)
{
    std::shared_ptr<base::Frame> frame =
        FrameFactoryQImage().allocateFrame(base::Size(width, height));
    for (int y = 0; y < height; ++y)
    {
        uint32_t* row = reinterpret_cast<uint32_t*>(frame->frameData() + y * frame->stride());
        for (int x = 0; x < width; ++x)
            row[x] = color;
    }
    return frame;
}

class DesktopWidgetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        test::testApplication();
        window_ = std::make_unique<QWidget>();
        widget_ = new DesktopWidget(window_.get());
        widget_->resize(320, 200);
        window_->resize(320, 200);

        QObject::connect(widget_, &DesktopWidget::sig_mouseEvent, [this](const proto::MouseEvent& e)
        {
            mouse_.push_back({ e.mask(), e.x(), e.y() });
        });
        QObject::connect(widget_, &DesktopWidget::sig_keyEvent, [this](const proto::KeyEvent& e)
        {
            keys_.push_back({ e.keycode(), (e.flags() & kPressed) != 0 });
            key_flags_.push_back(e.flags());
        });
    }

    std::vector<Mouse> takeMouse() { return std::exchange(mouse_, {}); }
    std::vector<Key> takeKeys() { return std::exchange(keys_, {}); }

    std::unique_ptr<QWidget> window_;
    DesktopWidget* widget_ = nullptr;
    std::vector<Mouse> mouse_;
    std::vector<Key> keys_;
    std::vector<uint32_t> key_flags_;
};

} // namespace

TEST_F(DesktopWidgetTest, MouseButtonsMovesAndRelease)
{
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));

    // Before the first frame nothing is sent.
    QTest::mouseClick(widget_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(takeMouse().empty());

    widget_->setDesktopFrame(solidFrame(64, 40, 0xFF0000FF));

    QTest::mousePress(widget_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    // A second button at the same place: both in the mask.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(10, 20), Qt::RightButton,
                      Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(widget_, &right);
    // A move reports the mask of the last press, not the move's buttons.
    QMouseEvent move(QEvent::MouseMove, QPointF(30.4, 40.6), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget_, &move);
    // The same position and mask again: nothing.
    QApplication::sendEvent(widget_, &move);
    EXPECT_EQ(takeMouse(), (std::vector<Mouse>{ { kLeft, 10, 20 }, { kLeft | kRight, 10, 20 },
                                                { kLeft | kRight, 30, 41 } }));

    // Leaving with buttons held releases them once; again sends nothing.
    widget_->userLeftFromWindow();
    widget_->userLeftFromWindow();
    EXPECT_EQ(takeMouse(), (std::vector<Mouse>{ { 0, 30, 41 } }));
}

TEST_F(DesktopWidgetTest, WheelSteps)
{
    widget_->setDesktopFrame(solidFrame(64, 40, 0xFF000000));
    const QPoint pos(5, 5);
    auto wheel = [&](int dx, int dy)
    {
        widget_->doMouseEvent(QEvent::Wheel, Qt::NoButton, pos, QPoint(dx, dy));
        return takeMouse();
    };

    EXPECT_EQ(wheel(0, 240), (std::vector<Mouse>{ { kUp, 5, 5 }, { kUp, 5, 5 } }));
    EXPECT_EQ(wheel(0, -120), (std::vector<Mouse>{ { kDown, 5, 5 } }));
    // Horizontal scrolling sends nothing.
    EXPECT_TRUE(wheel(0, 0).empty());
    EXPECT_TRUE(wheel(120, 0).empty());
    // Parts of a step add up to one.
    EXPECT_TRUE(wheel(0, -119).empty());
    EXPECT_EQ(wheel(0, -1), (std::vector<Mouse>{ { kDown, 5, 5 } }));
    EXPECT_TRUE(wheel(0, 40).empty());
    EXPECT_TRUE(wheel(0, 40).empty());
    EXPECT_EQ(wheel(0, 50), (std::vector<Mouse>{ { kUp, 5, 5 } }));
    // A change of direction drops what was left of the other one.
    EXPECT_TRUE(wheel(0, -60).empty());
    EXPECT_TRUE(wheel(0, 100).empty());
    EXPECT_EQ(wheel(0, 20), (std::vector<Mouse>{ { kUp, 5, 5 } }));

    // The stored mask has no wheel bits: a left press at the same place is sent.
    widget_->doMouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, pos);
    EXPECT_EQ(takeMouse(), (std::vector<Mouse>{ { kLeft, 5, 5 } }));
    // A wheel turned with a button held carries both.
    widget_->doMouseEvent(QEvent::Wheel, Qt::LeftButton, pos, QPoint(0, 120));
    EXPECT_EQ(takeMouse(), (std::vector<Mouse>{ { kLeft | kUp, 5, 5 } }));
}

TEST_F(DesktopWidgetTest, KeysAndReleases)
{
    struct Case
    {
        Qt::Key key;
        std::vector<Key> expected;
    };
    const Case cases[] = {
        { Qt::Key_A, { { 0x070004, true }, { 0x070004, false } } },
        { Qt::Key_Shift, { { 0x0700E1, true }, { 0x0700E1, false } } },
        { Qt::Key_Delete, { { 0x07004C, true }, { 0x07004C, false } } },
        { Qt::Key_CapsLock, {} },
        { Qt::Key_NumLock, {} },
        { Qt::Key_Hyper_L, {} },
    };
    for (const Case& c : cases)
    {
        QTest::keyClick(widget_, c.key);
        EXPECT_EQ(takeKeys(), c.expected) << c.key;
    }

    // Tab reaches the widget only through the window's filter (focus chain otherwise).
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    widget_->doKeyEvent(&tab);
    EXPECT_EQ(takeKeys(), (std::vector<Key>{ { 0x07002B, true } }));
    widget_->releaseKeys();
    EXPECT_EQ(takeKeys(), (std::vector<Key>{ { 0x07002B, false } }));

    // With key combinations off the modifiers stay local.
    widget_->enableKeyCombinations(false);
    QTest::keyPress(widget_, Qt::Key_Shift);
    QTest::keyPress(widget_, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(takeKeys(), (std::vector<Key>{ { 0x070004, true } }));
    widget_->enableKeyCombinations(true);

    // Keys still held are released in ascending order, once.
    QTest::keyPress(widget_, Qt::Key_Z);
    QTest::keyPress(widget_, Qt::Key_B);
    takeKeys();
    widget_->releaseKeys();
    widget_->releaseKeys();
    EXPECT_EQ(takeKeys(), (std::vector<Key>{ { 0x070004, false }, { 0x070005, false },
                                             { 0x07001D, false } }));

    // Lock states travel as flags only.
    for (uint32_t flags : key_flags_)
        EXPECT_EQ(flags & ~(kLockFlags | kPressed), 0u);
}

TEST_F(DesktopWidgetTest, KeyCombinations)
{
    widget_->executeKeyCombination(0x0D000007); // Ctrl+Alt+Delete
    EXPECT_EQ(takeKeys(), (std::vector<Key>{ { 0x0700E2, true }, { 0x0700E0, true },
                                             { 0x07004C, true }, { 0x07004C, false },
                                             { 0x0700E0, false }, { 0x0700E2, false } }));

    widget_->executeKeyCombination(static_cast<int>(Qt::MetaModifier | Qt::ShiftModifier) |
                                   Qt::Key_S);
    EXPECT_EQ(takeKeys(), (std::vector<Key>{ { 0x0700E1, true }, { 0x0700E3, true },
                                             { 0x070016, true }, { 0x070016, false },
                                             { 0x0700E3, false }, { 0x0700E1, false } }));

    // A key without a row sends nothing; the combination holds no key afterwards.
    widget_->executeKeyCombination(static_cast<int>(Qt::ControlModifier) | 0x12345);
    EXPECT_TRUE(takeKeys().empty());
    widget_->releaseKeys();
    EXPECT_TRUE(takeKeys().empty());
}

TEST_F(DesktopWidgetTest, PaintsTheFrameScaledAndTheRemoteCursor)
{
    // Left half red, right half blue, scaled from 64 x 40 to the widget's 320 x 200.
    std::shared_ptr<base::Frame> frame = solidFrame(64, 40, 0xFFFF0000);
    for (int y = 0; y < 40; ++y)
    {
        uint32_t* row = reinterpret_cast<uint32_t*>(frame->frameData() + y * frame->stride());
        for (int x = 32; x < 64; ++x)
            row[x] = 0xFF0000FF;
    }
    widget_->setDesktopFrame(frame);
    widget_->enableRemoteCursorPosition(true);
    widget_->setCursorPosition(QPoint(100, 100));

    QImage image = widget_->grab().toImage();
    ASSERT_EQ(image.size(), QSize(320, 200));
    EXPECT_EQ(QColor(image.pixel(20, 20)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(300, 180)), QColor(0, 0, 255));
    // A 6 x 6 dot: black inside, a white rim.
    EXPECT_EQ(QColor(image.pixel(100, 100)), QColor(0, 0, 0));
    EXPECT_EQ(QColor(image.pixel(97, 100)), QColor(255, 255, 255));
    EXPECT_EQ(QColor(image.pixel(110, 100)), QColor(255, 0, 0));

    // With a shape, the image is drawn at the position minus its hotspot.
    QPixmap shape(8, 8);
    shape.fill(Qt::green);
    widget_->setCursorShape(shape, QPoint(5, 5));
    image = widget_->grab().toImage();
    EXPECT_EQ(QColor(image.pixel(95, 95)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(image.pixel(102, 102)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(image.pixel(94, 94)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(103, 103)), QColor(255, 0, 0));
}

// Real keys of the X server: the grab sends the window manager's combinations here too, and the
// server's key codes become the same usages the host injects.
TEST_F(DesktopWidgetTest, XServerKeysReachTheWidgetWhileFocused)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);

    window_->show();
    window_->activateWindow();
    widget_->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    ASSERT_TRUE(test::waitFor([&]() { return widget_->hasFocus(); }, 10));

    // Other test programs may share this display: go on only while the X focus is ours and the
    // keyboard is grabbed (a probe grab of another client is then refused), so the keys below
    // reach this window alone.
    const Window own = static_cast<Window>(window_->winId());
    auto grabbedHere = [&]()
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus != own)
            return false;
        const int probe = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                                        GrabModeAsync, CurrentTime);
        if (probe == GrabSuccess)
        {
            XUngrabKeyboard(display, CurrentTime);
            XFlush(display);
            return false;
        }
        return probe == AlreadyGrabbed;
    };
    if (!test::waitFor(grabbedHere, 10))
    {
        XCloseDisplay(display);
        GTEST_SKIP() << "the display's keyboard is taken by another program";
    }

    const uint32_t codes[] = { 0x070004, 0x0700E2, 0x07002B, 0x0700E3, 0x070050 };
    for (uint32_t usb : codes)
    {
        const unsigned int x_keycode = KeyMap::xKeycodeFromUsb(usb);
        ASSERT_NE(x_keycode, 0u);
        XTestFakeKeyEvent(display, x_keycode, True, CurrentTime);
        XTestFakeKeyEvent(display, x_keycode, False, CurrentTime);
        XFlush(display);
        ASSERT_TRUE(test::waitFor([&]() { return keys_.size() >= 2; }, 10)) << std::hex << usb;
        EXPECT_EQ(takeKeys(), (std::vector<Key>{ { usb, true }, { usb, false } })) << std::hex << usb;
    }

    XCloseDisplay(display);
}

} // namespace client
