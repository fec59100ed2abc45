#include "client/ui/qt_desktop_window.h"

#include "base/codec/cursor_encoder.h"
#include "base/codec/video_encoder_vpx.h"
#include "base/desktop/mouse_cursor.h"
#include "base/desktop/frame_aligned.h"
#include "base/desktop/pixel_format.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "client/client_test_util.h"
#include "client/frame_qimage.h"
#include "client/ui/desktop_config_dialog.h"
#include "client/ui/desktop_panel.h"
#include "client/ui/desktop_widget.h"
#include "client/ui/host_thread_test_util.h"
#include "client/ui/qt_system_info_window.h"
#include "client/ui/statistics_dialog.h"
#include "client/ui/window_test_util.h"
#include "proto/desktop_session.pb.h"
#include "proto/serialization.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <QMouseEvent>
#include <QDir>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>

namespace client {

namespace {

// The host on a network thread of its own, as a real host would be.
class HostThread : public test::HostOnThread<test::HostDouble>
{
public:
    // The callback writes to a local captured by reference, so this relies on runOn() returning
    // only after the callback has run. The session pointer is read inside the callback, as the
    // host belongs to the other thread.
    bool hasSession()
    {
        bool result = false;
        runOn([&](test::HostDouble* host) { result = host->session != nullptr; });
        return result;
    }

    // Needs an existing session, because the pointer is used without a check; start() waits for
    // hasSession() for this reason.
    void send(const proto::HostToClient& message)
    {
        runOn([&](test::HostDouble* host) { host->session->send(base::serialize(message)); });
    }

    // What the client sent so far.
    std::vector<proto::ClientToHost> received()
    {
        // Returns the whole history on every call and removes nothing, so counts taken from it
        // only grow. That is why a later check expects two size reports rather than one more.
        // Buffers that do not parse are left out.
        std::vector<proto::ClientToHost> result;
        runOn([&](test::HostDouble* host)
        {
            for (const base::ByteArray& buffer : host->messages)
            {
                proto::ClientToHost message;
                if (base::parse(buffer, &message))
                    result.push_back(message);
            }
        });
        return result;
    }
};

// Four coloured quarters, the way a desktop with windows would not look but a test can read.
proto::VideoPacket videoPacket(int width, int height)
{
    std::unique_ptr<base::Frame> frame =
        base::FrameAligned::create(base::Size(width, height), base::PixelFormat::ARGB());
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Integer halves pick the quarter. At 1920x1080 the seams lie at x = 960 and y = 540,
            // so pixel (10, 10) is 0xFFD03020 and pixel (1900, 1000) is 0xFFE0E0E0.
            uint32_t argb;
            if (y < height / 2)
                argb = x < width / 2 ? 0xFFD03020 : 0xFF2060D0;
            else
                argb = x < width / 2 ? 0xFF30B040 : 0xFFE0E0E0;
            memcpy(frame->frameDataAtPos(x, y), &argb, sizeof(argb));
        }
    }
    // Marks the full picture as changed, so that the encoder has the entire frame to encode and
    // not an empty region.
    frame->updatedRegion()->addRect(base::Rect::makeSize(base::Size(width, height)));

    base::VideoEncoderVPX encoder(proto::VIDEO_ENCODING_VP8);
    proto::VideoPacket packet;
    EXPECT_TRUE(encoder.encode(frame.get(), &packet));
    return packet;
}

// Video encoding is lossy, so colours are compared per channel with a tolerance below 40. An
// expected red of 0xD0, which is 208, accepts 169 to 247. Alpha is ignored.
bool near(QRgb pixel, QRgb expected)
{
    return std::abs(qRed(pixel) - qRed(expected)) < 40 &&
           std::abs(qGreen(pixel) - qGreen(expected)) < 40 &&
           std::abs(qBlue(pixel) - qBlue(expected)) < 40;
}

// Keeps the order of arrival, which lets the test index press, release and move directly.
std::vector<proto::MouseEvent> mouseEvents(const std::vector<proto::ClientToHost>& messages)
{
    std::vector<proto::MouseEvent> result;
    for (const proto::ClientToHost& message : messages)
    {
        if (message.has_mouse_event())
            result.push_back(message.mouse_event());
    }
    return result;
}

std::vector<proto::KeyEvent> keyEvents(const std::vector<proto::ClientToHost>& messages)
{
    std::vector<proto::KeyEvent> result;
    for (const proto::ClientToHost& message : messages)
    {
        if (message.has_key_event())
            result.push_back(message.key_event());
    }
    return result;
}

// Returns how many size reports were sent and leaves the newest one in last. Each parse replaces
// the previous content; with no report, last stays as the caller passed it.
int preferredSizes(const std::vector<proto::ClientToHost>& messages, proto::PreferredSize* last)
{
    int count = 0;
    for (const proto::ClientToHost& message : messages)
    {
        if (message.has_extension() && message.extension().name() == "preferred_size")
        {
            ++count;
            last->ParseFromString(message.extension().data());
        }
    }
    return count;
}

void saveShot(QWidget* widget, const QString& name)
{
    // Pictures are written only on request: with the variable unset or empty the function returns
    // before it touches the disk.
    const char* dir = std::getenv("ORVEL_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return;
    QDir().mkpath(dir);
    widget->grab().save(QString("%1/%2.png").arg(dir, name));
}

class QtDesktopWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Qt widgets need an application object, so this comes before start() creates a window.
        test::testApplication();
        // The machine's own sound server never plays a test's sound.
        setenv("PULSE_SERVER", "unix:/nonexistent/orvel-test", 1);
    }

    // Returns a QPointer because the window deletes itself on close; the tests detect that by the
    // pointer turning null. The checks inside are EXPECT, since ASSERT cannot be used in a
    // function that returns a value.
    QPointer<QtDesktopWindow> start(proto::SessionType session_type)
    {
        proto::DesktopConfig desktop_config;
        // The encoding test depends on this choice: it offers VP9 alone to make the configured VP8
        // unusable.
        desktop_config.set_video_encoding(proto::VIDEO_ENCODING_VP8);
        desktop_config.set_flags(proto::DesktopConfig::ENABLE_CURSOR_SHAPE);

        QPointer<QtDesktopWindow> window = new QtDesktopWindow(session_type, desktop_config);
        window->setAttribute(Qt::WA_DeleteOnClose);

        Config config;
        config.address_or_id = u"127.0.0.1";
        config.port = host_.port();
        config.username = test::HostDouble::kUser;
        config.password = test::HostDouble::kPassword;
        config.session_type = session_type;
        // The markup is deliberate test data: the window title must show the tags as literal
        // characters.
        config.computer_name = u"office <b>pc</b>";
        EXPECT_TRUE(window->connectToHost(config));
        // Both conditions matter. A visible window lets the tests check isVisible() on panel
        // actions, and a host session lets them send messages.
        EXPECT_TRUE(test::waitFor([&]() { return window->isVisible() && host_.hasSession(); }));
        return window;
    }

    // Extensions are one string separated by semicolons, and encodings is a bit mask, so 0 offers
    // none. Sending it again replaces the earlier offer, as the capability test checks.
    void sendCapabilities(const std::string& extensions, uint32_t encodings)
    {
        proto::HostToClient message;
        message.mutable_config_request()->set_extensions(extensions);
        message.mutable_config_request()->set_video_encodings(encodings);
        host_.send(message);
    }

    // GoogleTest builds a new fixture for each test, so the message history starts empty every
    // time.
    HostThread host_;
};

} // namespace

TEST_F(QtDesktopWindowTest, ShowsTheHostsPictureAndSendsInput)
{
    QPointer<QtDesktopWindow> window = start(proto::SESSION_TYPE_DESKTOP_MANAGE);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QString("office <b>pc</b> - Desktop Manage"));

    sendCapabilities("power_control;select_screen",
                     proto::VIDEO_ENCODING_VP8 | proto::VIDEO_ENCODING_VP9);
    // Waiting for an action that must appear proves the request was handled; only then do the two
    // checks for hidden actions mean anything. select_screen was offered, yet the monitor button
    // stays hidden until a screen list arrives.
    ASSERT_TRUE(test::waitFor([&]() { return window->panel()->action_power_control->isVisible(); }));
    EXPECT_FALSE(window->panel()->action_update->isVisible());
    EXPECT_FALSE(window->panel()->action_monitors->isVisible());

    // Half size: the mouse mapping below is the 960x540 view of a 1920x1080 desktop.
    window->panel()->action_fit_window->setChecked(false);
    window->panel()->action_scale50->trigger();
    ASSERT_EQ(window->panel()->scale(), 50);
    window->resize(960, 540);

    proto::HostToClient video;
    *video.mutable_video_packet() = videoPacket(1920, 1080);
    host_.send(video);
    DesktopWidget* desktop = window->desktopWidget();
    ASSERT_TRUE(test::waitFor([&]()
    {
        std::shared_ptr<FrameQImage> frame = desktop->desktopFrame();
        if (!frame)
            return false;
        // The lock is held until the lambda returns, so the pixel is read under it.
        std::unique_lock<std::mutex> lock = frame->lock();
        return near(frame->image().pixel(10, 10), 0xFFD03020);
    }));
    // Half of 1920x1080 is 960x540; the widget takes this size only after the first frame has made
    // the remote size known.
    ASSERT_TRUE(test::waitFor([&]() { return desktop->size() == QSize(960, 540); }));

    // The host learns the shown size once the resizing has settled.
    proto::PreferredSize preferred;
    ASSERT_TRUE(test::waitFor([&]() { return preferredSizes(host_.received(), &preferred) == 1; }));
    EXPECT_EQ(preferred.width(), 960);
    EXPECT_EQ(preferred.height(), 540);

    // The seams are now at x = 480 and y = 270. Each sample lies 100 pixels in from two edges,
    // well away from the blurred borders between colours.
    QImage shown = desktop->grab().toImage();
    EXPECT_TRUE(near(shown.pixel(100, 100), 0xFFD03020));
    EXPECT_TRUE(near(shown.pixel(860, 100), 0xFF2060D0));
    EXPECT_TRUE(near(shown.pixel(100, 440), 0xFF30B040));
    EXPECT_TRUE(near(shown.pixel(860, 440), 0xFFE0E0E0));
    window->panel()->action_pin->setChecked(true);
    // A synthetic event unfolds the panel without depending on where the real pointer is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(window->panel(), &enter);
    EXPECT_TRUE(window->panel()->toolBar()->isVisible());
    QTest::qWait(300); // the panel's unfolding animation
    saveShot(window, "desktop_window");
    saveShot(window->panel(), "desktop_panel");

    // The click yields a press and a release, and the move below adds a third event. At 50
    // percent, positions are doubled on the way out: (480, 270) becomes (960, 540) and (959, 539)
    // becomes (1918, 1078).
    QTest::mouseClick(desktop, Qt::LeftButton, Qt::NoModifier, QPoint(480, 270));
    QMouseEvent move(QEvent::MouseMove, QPointF(959, 539), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(desktop, &move);
    // Waits for at least three events, then asserts exactly three, so a surplus event already
    // received fails the test instead of passing unnoticed.
    ASSERT_TRUE(test::waitFor([&]() { return mouseEvents(host_.received()).size() >= 3; }));
    std::vector<proto::MouseEvent> mouse = mouseEvents(host_.received());
    ASSERT_EQ(mouse.size(), 3u);
    EXPECT_EQ(mouse[0].mask(), 1u);
    EXPECT_EQ(mouse[0].x(), 960);
    EXPECT_EQ(mouse[0].y(), 540);
    EXPECT_EQ(mouse[1].mask(), 0u);
    EXPECT_EQ(mouse[2].x(), 1918);
    EXPECT_EQ(mouse[2].y(), 1078);

    // Ctrl+Alt+Delete from the panel: six key events in order.
    window->panel()->action_cad->trigger();
    ASSERT_TRUE(test::waitFor([&]() { return keyEvents(host_.received()).size() >= 6; }));
    std::vector<proto::KeyEvent> keys = keyEvents(host_.received());
    // Pairs of key code and the masked PRESSED bit: 4 when it is set, 0 when it is clear. The
    // three keys go down in one order and come up in the reverse order.
    const uint32_t expected[][2] = { { 0x0700E2, 4 }, { 0x0700E0, 4 }, { 0x07004C, 4 },
                                     { 0x07004C, 0 }, { 0x0700E0, 0 }, { 0x0700E2, 0 } };
    ASSERT_EQ(keys.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(keys[i].keycode(), expected[i][0]) << i;
        EXPECT_EQ(keys[i].flags() & proto::KeyEvent::PRESSED, expected[i][1]) << i;
    }

    // A live resize reports the new size once.
    window->panel()->action_fit_window->setChecked(true);
    // No event loop runs between these calls, so the delay timer cannot fire in the middle and the
    // four sizes collapse into one report.
    for (int width : { 700, 720, 740, 760 })
        window->resize(width, 500);
    // The count covers the whole session: one report from the first layout plus one for this
    // burst.
    ASSERT_TRUE(test::waitFor([&]() { return preferredSizes(host_.received(), &preferred) == 2; }));
    // Three full delays leave time for a stray extra report to show up before the count is checked
    // again.
    QTest::qWait(3 * QtDesktopWindow::kResizeDelayMs);
    EXPECT_EQ(preferredSizes(host_.received(), &preferred), 2);
    // Compared with the picture widget rather than with 760, so the check holds whatever width the
    // layout leaves for it.
    EXPECT_EQ(preferred.width(), window->desktopWidget()->width());

    // The host's cursor becomes the local pointer over the picture, sized for this screen.
    {
        // A 16x16 image at four bytes per pixel, 1024 bytes in total.
        base::ByteArray image(16 * 16 * 4, 0xFF);
        base::MouseCursor cursor(std::move(image), base::Size(16, 16), base::Point(4, 4),
                                 base::Point(48, 48));
        proto::HostToClient shape;
        ASSERT_TRUE(base::CursorEncoder().encode(cursor, shape.mutable_cursor_shape()));
        host_.send(shape);
        // The cursor is drawn for 48 DPI and scaled to the local screen. At 96 DPI the factor is
        // 2, giving a width of 32 and a hot spot at 8. The cast truncates: at 100 DPI the width is
        // 33.
        const int expected = static_cast<int>(16 * (window->screen()->logicalDotsPerInchX() / 48.0));
        ASSERT_TRUE(test::waitFor([&]() { return !desktop->cursor().pixmap().isNull(); }));
        EXPECT_EQ(desktop->cursor().pixmap().width(), expected);
        EXPECT_EQ(desktop->cursor().hotSpot().x(),
                  static_cast<int>(4 * (window->screen()->logicalDotsPerInchX() / 48.0)));
    }

    // Statistics: the panel asks, the answer opens the dialog with the session's rows.
    window->panel()->action_statistics->trigger();
    ASSERT_TRUE(test::waitFor([&]() { return window->statisticsDialog() != nullptr; }));
    EXPECT_EQ(window->statisticsDialog()->valueText(5), QString("1"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->statisticsDialog()));
    saveShot(window->statisticsDialog(), "statistics_dialog");

    // The system information window runs inside the session: its requests go to this host,
    // and closing the desktop window closes it too.
    window->panel()->action_system_info->trigger();
    ASSERT_NE(window->systemInfoWindow(), nullptr);
    // A separate QPointer is kept because the desktop window cannot be asked for it once it is
    // gone.
    QPointer<QtSystemInfoWindow> system_info = window->systemInfoWindow();
    EXPECT_TRUE(system_info->isVisible());
    ASSERT_TRUE(test::waitFor([&]()
    {
        int requests = 0;
        for (const proto::ClientToHost& message : host_.received())
        {
            if (message.has_extension() && message.extension().name() == "system_info")
                ++requests;
        }
        // A lower bound, so a window that requests more categories still passes.
        return requests >= 17;
    }));

    // Deletion on close is deferred to the event loop, so the pointers turn null only while
    // waitFor() is running.
    window->close();
    ASSERT_TRUE(test::waitFor([&]() { return window.isNull() && system_info.isNull(); }));
}

// Checks that a later offer withdraws what an earlier one granted, rather than adding to it.
TEST_F(QtDesktopWindowTest, CapabilitiesToggleTheirActions)
{
    QPointer<QtDesktopWindow> window = start(proto::SESSION_TYPE_DESKTOP_VIEW);
    ASSERT_TRUE(window);
    // In a view session this action is hidden before any capabilities arrive.
    EXPECT_FALSE(window->panel()->action_cad->isVisible());

    sendCapabilities("power_control;remote_update", proto::VIDEO_ENCODING_VP8);
    ASSERT_TRUE(test::waitFor([&]() { return window->panel()->action_power_control->isVisible(); }));

    // Leaves out both extensions offered before. Once the power action has vanished the new offer
    // has been applied, so the update action can be checked at once.
    sendCapabilities("select_screen", proto::VIDEO_ENCODING_VP8);
    ASSERT_TRUE(test::waitFor([&]() { return !window->panel()->action_power_control->isVisible(); }));
    EXPECT_FALSE(window->panel()->action_update->isVisible());

    // A screen list with a choice brings the monitor button back.
    proto::HostToClient message;
    // The list travels as serialized bytes inside a generic extension message, and the name tells
    // the client how to read them.
    message.mutable_extension()->set_name("select_screen");
    proto::ScreenList list;
    for (int id : { 1, 2 })
    {
        proto::Screen* screen = list.add_screen();
        screen->set_id(id);
    }
    list.set_current_screen(1);
    list.set_primary_screen(1);
    message.mutable_extension()->set_data(list.SerializeAsString());
    host_.send(message);
    ASSERT_TRUE(test::waitFor([&]() { return window->panel()->action_monitors->isVisible(); }));

    window->close();
    ASSERT_TRUE(test::waitFor([&]() { return window.isNull(); }));
}

TEST_F(QtDesktopWindowTest, UnusableEncodingsAskForAConfiguration)
{
    // Presses Ok on every message box and configuration dialog that opens, noting box texts.
    QStringList texts;
    // Timer callbacks also run inside the nested event loop of a modal dialog, so boxes get
    // answered while the test's own code is blocked. It is declared after texts and therefore
    // destroyed first, so the callback cannot outlive the list it writes to.
    QTimer answerer;
    answerer.setInterval(10);
    QObject::connect(&answerer, &QTimer::timeout, [&]()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            // A dismissed box can remain among the top-level widgets until it is deleted; without
            // this check its text would be recorded again on a later tick.
            if (!widget->isVisible())
                continue;
            if (auto* box = qobject_cast<QMessageBox*>(widget))
            {
                texts.append(box->text());
                box->button(QMessageBox::Ok)->click();
            }
            else if (auto* dialog = qobject_cast<DesktopConfigDialog*>(widget))
            {
                // The button box is looked up by object name, so renaming it in the dialog breaks
                // this test.
                dialog->findChild<QDialogButtonBox*>("button_box")->button(QDialogButtonBox::Ok)->click();
            }
        }
    });
    answerer.start();

    // Only VP9: the configured VP8 cannot be served; after the dialog the first offered is used.
    QPointer<QtDesktopWindow> window = start(proto::SESSION_TYPE_DESKTOP_MANAGE);
    ASSERT_TRUE(window);
    // The offer has no bit in common with the configured VP8, which forces the warning and then
    // the configuration dialog.
    sendCapabilities("", proto::VIDEO_ENCODING_VP9);
    ASSERT_TRUE(test::waitFor([&]()
    {
        for (const proto::ClientToHost& message : host_.received())
        {
            // Searches the full history, because configurations with another encoding may have
            // been sent earlier.
            if (message.has_config() && message.config().video_encoding() == proto::VIDEO_ENCODING_VP9)
                return true;
        }
        return false;
    }));
    // Comparing the complete list also proves that the warning appeared exactly once.
    EXPECT_EQ(texts, QStringList({ "The current video encoding is not supported by the host. "
                                   "Please specify a different video encoding." }));
    EXPECT_EQ(window->desktopConfig().video_encoding(), proto::VIDEO_ENCODING_VP9);

    // No known encoding at all: the warning, then the window closes.
    texts.clear();
    // The list was cleared so that only the new warning is compared. With a mask of 0 there is
    // nothing to choose from, and the window has to close without the test calling close().
    sendCapabilities("", 0);
    ASSERT_TRUE(test::waitFor([&]() { return window.isNull(); }));
    EXPECT_EQ(texts, QStringList({ "There are no supported video encodings." }));
}

} // namespace client
