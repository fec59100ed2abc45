/*
 * Runs the window of a desktop session: it shows the host's frames and sends input and panel
 * commands back. The client reaches the window through desktop_window_proxy_, handed over in
 * createClient(); the window reaches the client through desktop_control_proxy_, which showWindow()
 * stores. showWindow() must come before setCapabilities(), which reads the peer version it keeps.
 * setFrame() sets screen_size_, and until then autosizeWindow() and scaleDesktop() do nothing.
 * Size changes are reported to the host after a delay by a timer.
 */
#include "client/ui/qt_desktop_window.h"

#include "base/desktop/frame.h"
#include "base/desktop/mouse_cursor.h"
#include "base/logging.h"
#include "client/client_desktop.h"
#include "client/desktop_control_proxy.h"
#include "client/desktop_window_proxy.h"
#include "client/frame_factory_qimage.h"
#include "client/frame_qimage.h"
#include "client/ui/client_settings.h"
#include "client/ui/desktop_config_dialog.h"
#include "client/ui/desktop_geometry.h"
#include "client/ui/desktop_panel.h"
#include "client/ui/desktop_widget.h"
#include "client/ui/qt_file_manager_window.h"
#include "client/ui/qt_system_info_window.h"
#include "client/ui/qt_text_chat_window.h"
#include "client/ui/statistics_dialog.h"
#include "qt_base/application.h"
#include "qt_base/qt_task_runner.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <QWindow>

namespace client {

namespace {

constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 300;
constexpr int kPanelAnimationMs = 150;
constexpr int kDefaultDpi = 96;
const QColor kBackgroundColor(25, 25, 25);
const base::Version kTextChatVersion(2, 4, 0, 0);
const base::Version kNoRemoteUpdateVersion(2, 10, 0, 0);
// Joined as a bit mask. configRequired() closes the session when the host's mask has nothing in
// common with it.
constexpr uint32_t kKnownVideoEncodings =
    proto::VIDEO_ENCODING_ZSTD | proto::VIDEO_ENCODING_VP8 | proto::VIDEO_ENCODING_VP9;

// The cast is unchecked: the process must have created a qt_base::Application, not a plain
// QApplication.
qt_base::Application* application()
{
    return static_cast<qt_base::Application*>(QApplication::instance());
}

} // namespace

// The parent argument is ignored, so the window is always a top-level one. The control proxy does
// not exist yet at this point; whatever is connected here has to cope with its absence.
QtDesktopWindow::QtDesktopWindow(proto::SessionType session_type,
                                 const proto::DesktopConfig& desktop_config, QWidget* /* parent */)
    : SessionWindow(nullptr),
      session_type_(session_type),
      desktop_config_(desktop_config)
{
    LOG(INFO) << "Ctor";
    // The proxy gets a raw pointer to this window, which the destructor has to take back.
    desktop_window_proxy_ = std::make_shared<DesktopWindowProxy>(application()->uiTaskRunner(), this);

    setMinimumSize(kMinimumWidth, kMinimumHeight);

    desktop_ = new DesktopWidget(this);

    scroll_area_ = new QScrollArea(this);
    scroll_area_->setAlignment(Qt::AlignCenter);
    scroll_area_->setFrameShape(QFrame::NoFrame);
    scroll_area_->setWidget(desktop_);

    // Colours the area around the desktop, which shows when the desktop is smaller than the
    // window.
    QPalette palette = scroll_area_->viewport()->palette();
    palette.setColor(QPalette::Window, kBackgroundColor);
    scroll_area_->viewport()->setPalette(palette);

    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(scroll_area_);

    // The panel is a child of the scroll area and not part of its layout, so it floats over the
    // desktop and placePanel() has to position it.
    panel_ = new DesktopPanel(session_type_, scroll_area_);
    panel_->installEventFilter(this);

    // Both timers repeat. onResizeTimer() stops its own after one shot, while the scroll timer
    // runs until the cursor leaves the edge or the window.
    resize_timer_ = new QTimer(this);
    connect(resize_timer_, &QTimer::timeout, this, &QtDesktopWindow::onResizeTimer);
    scroll_timer_ = new QTimer(this);
    connect(scroll_timer_, &QTimer::timeout, this, &QtDesktopWindow::onScrollTimer);

    // The starting values are passed by hand, since the connected signals tell only of later
    // changes.
    desktop_->enableKeyCombinations(panel_->sendKeyCombinations());
    desktop_->enableRemoteCursorPosition(desktop_config_.flags() &
                                         proto::DesktopConfig::CURSOR_POSITION);

    connect(panel_, &DesktopPanel::keyCombination, desktop_, &DesktopWidget::executeKeyCombination);
    connect(panel_, &DesktopPanel::settingsButton, this, &QtDesktopWindow::changeSettings);
    connect(panel_, &DesktopPanel::switchToAutosize, this, &QtDesktopWindow::autosizeWindow);
    connect(panel_, &DesktopPanel::takeScreenshot, this, &QtDesktopWindow::takeScreenshot);
    connect(panel_, &DesktopPanel::scaleChanged, this, &QtDesktopWindow::scaleDesktop);
    connect(panel_, &DesktopPanel::minimizeSession, this, &QtDesktopWindow::showMinimized);
    connect(panel_, &DesktopPanel::closeSession, this, &QtDesktopWindow::close);
    connect(panel_, &DesktopPanel::showHidePanel, this, &QtDesktopWindow::onShowHidePanel);
    // Connected through a lambda and not straight to the proxy, because the proxy is stored only
    // in showWindow(); a command given earlier is dropped.
    connect(panel_, &DesktopPanel::screenSelected, this, [this](const proto::Screen& screen)
    {
        if (desktop_control_proxy_)
            desktop_control_proxy_->setCurrentScreen(screen);
    });
    connect(panel_, &DesktopPanel::powerControl, this, [this](proto::PowerControl::Action action)
    {
        if (desktop_control_proxy_)
            desktop_control_proxy_->onPowerControl(action);
    });
    connect(panel_, &DesktopPanel::startRemoteUpdate, this, [this]()
    {
        if (desktop_control_proxy_)
            desktop_control_proxy_->onRemoteUpdate();
    });
    connect(panel_, &DesktopPanel::startSystemInfo, this, &QtDesktopWindow::onStartSystemInfo);
    connect(panel_, &DesktopPanel::startStatistics, this, [this]()
    {
        if (desktop_control_proxy_)
            desktop_control_proxy_->onMetricsRequest();
    });
    connect(panel_, &DesktopPanel::pasteAsKeystrokes, this, &QtDesktopWindow::onPasteKeystrokes);
    connect(panel_, &DesktopPanel::switchToFullscreen, this, &QtDesktopWindow::onSwitchToFullscreen);
    connect(panel_, &DesktopPanel::keyCombinationsChanged,
            desktop_, &DesktopWidget::enableKeyCombinations);
    connect(panel_, &DesktopPanel::startSession, this, &QtDesktopWindow::onStartSession);
    connect(panel_, &DesktopPanel::recordingStateChanged,
            this, &QtDesktopWindow::onRecordingStateChanged);

    // The window filters the desktop, the viewport and the panel; eventFilter() tells them apart
    // by object.
    desktop_->installEventFilter(this);
    scroll_area_->viewport()->installEventFilter(this);

    connect(desktop_, &DesktopWidget::sig_mouseEvent, this, &QtDesktopWindow::onMouseEvent);
    connect(desktop_, &DesktopWidget::sig_keyEvent, this, &QtDesktopWindow::onKeyEvent);

    // Other sessions to the same host start with the credentials that worked for this one.
    connect(this, &SessionWindow::stateOnConnected, this,
            [this](const Config& config, const PeerConfig& /* peer_config */)
    {
        session_config_ = config;
    });

    desktop_->setFocus();
}

QtDesktopWindow::~QtDesktopWindow()
{
    LOG(INFO) << "Dtor";
    // The client shares ownership of the proxy and may keep it longer than this window lives, so
    // the link to the window must be cut here.
    desktop_window_proxy_->dettach();
}

StatisticsDialog* QtDesktopWindow::statisticsDialog() const
{
    return statistics_;
}

QtSystemInfoWindow* QtDesktopWindow::systemInfoWindow() const
{
    return system_info_;
}

// Marks the point where the session is ready for use: from here on, input and panel commands have
// a proxy to go to.
void QtDesktopWindow::showWindow(std::shared_ptr<DesktopControlProxy> desktop_control_proxy,
                                 const base::Version& peer_version)
{
    desktop_control_proxy_ = std::move(desktop_control_proxy);
    peer_version_ = peer_version;

    show();
    activateWindow();

    panel_->enableTextChat(peer_version_.compare(kTextChatVersion) >= 0);
}

// Called when the current encoding cannot be used. With no common encoding there is nothing to
// choose and the window closes; otherwise the user gets the settings dialog, and refusing it also
// closes the window. The decision rests on video_encodings_, so setCapabilities() must have run
// before.
void QtDesktopWindow::configRequired()
{
    if (!(video_encodings_ & kKnownVideoEncodings))
    {
        QMessageBox::warning(this, tr("Warning"), tr("There are no supported video encodings."),
                             QMessageBox::Ok);
        close();
        return;
    }

    QMessageBox::warning(this, tr("Warning"),
                         tr("The current video encoding is not supported by the host. "
                            "Please specify a different video encoding."),
                         QMessageBox::Ok);

    DesktopConfigDialog* dialog = new DesktopConfigDialog(session_type_, desktop_config_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &DesktopConfigDialog::configChanged, this, &QtDesktopWindow::onConfigChanged);
    // In changeSettings() the same dialog can be cancelled freely; here the session cannot go on
    // without a new configuration.
    connect(dialog, &DesktopConfigDialog::rejected, this, &QtDesktopWindow::close);
    dialog->show();
    dialog->activateWindow();
}

void QtDesktopWindow::setCapabilities(const std::string& extensions, uint32_t video_encodings)
{
    video_encodings_ = video_encodings;

    // The list is split so that whole names are compared: "power_control;remote_update" gives two
    // names, and a longer name that merely contains one of them does not match.
    const QStringList names = QString::fromStdString(extensions).split(QLatin1Char(';'));

    // Switched off first, so that a repeated call with fewer extensions does not leave the button
    // enabled.
    panel_->enableRemoteUpdate(false);
    if (names.contains(QStringLiteral("remote_update")) &&
        peer_version_.compare(kNoRemoteUpdateVersion) < 0)
    {
        panel_->enableRemoteUpdate(true);
    }

    panel_->enablePowerControl(names.contains(QStringLiteral("power_control")));
    panel_->enableScreenSelect(false);
}

void QtDesktopWindow::setScreenList(const proto::ScreenList& screen_list)
{
    panel_->setScreenList(screen_list);
}

void QtDesktopWindow::setCursorPosition(const proto::CursorPosition& cursor_position)
{
    std::shared_ptr<FrameQImage> frame = desktop_->desktopFrame();
    // Without a frame there is no size to scale the host's coordinates by.
    if (!frame)
        return;

    std::optional<QPoint> pos = DesktopGeometry::toLocal(
        QPoint(cursor_position.x(), cursor_position.y()), desktop_->size(),
        QSize(frame->size().width(), frame->size().height()));
    if (pos)
        desktop_->setCursorPosition(*pos);
}

void QtDesktopWindow::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    // An answer that comes when there is no report window is dropped.
    if (system_info_)
        system_info_->setSystemInfo(system_info);
}

void QtDesktopWindow::onSystemInfoRequest(const proto::system_info::SystemInfoRequest& request)
{
    if (desktop_control_proxy_)
        desktop_control_proxy_->onSystemInfoRequest(request);
}

// The first metrics open the dialog, and later ones only refresh it. The dialog itself asks for
// more through metricsRequired, so the exchange goes on while it is open.
void QtDesktopWindow::setMetrics(const Metrics& metrics)
{
    if (!statistics_)
    {
        statistics_ = new StatisticsDialog(this);
        // Closing frees the dialog, so statistics_ must become null with it for the next metrics
        // to open a new one.
        statistics_->setAttribute(Qt::WA_DeleteOnClose);
        connect(statistics_, &StatisticsDialog::metricsRequired, this, [this]()
        {
            if (desktop_control_proxy_)
                desktop_control_proxy_->onMetricsRequest();
        });
        statistics_->show();
        statistics_->activateWindow();
    }

    statistics_->setMetrics(metrics);
}

std::unique_ptr<FrameFactory> QtDesktopWindow::frameFactory()
{
    return std::make_unique<FrameFactoryQImage>();
}

// Called with a new frame buffer, not for each change of picture; drawFrame() does the repainting.
// The screen size must be stored before scaleDesktop(), which computes the widget's size from it.
void QtDesktopWindow::setFrame(const base::Size& screen_size, std::shared_ptr<base::Frame> frame)
{
    screen_size_ = QSize(screen_size.width(), screen_size.height());

    // Has to be read before the new frame is set, or it would be false every time.
    const bool first_frame = !desktop_->desktopFrame();
    desktop_->setDesktopFrame(std::move(frame));
    scaleDesktop();

    if (first_frame)
    {
        LOG(INFO) << "Resize window (first frame)";
        // Only the first frame fits the window to the screen; later ones keep the size the user
        // has chosen.
        autosizeWindow();

        if (ClientSettings().recordSessions())
            panel_->startRecording(true);
    }
}

void QtDesktopWindow::drawFrame()
{
    // update() only schedules painting, so several calls before the event loop gets to paint end
    // in one repaint. The panel lies over the desktop and is repainted with it.
    desktop_->update();
    panel_->update();
}

void QtDesktopWindow::setMouseCursor(std::shared_ptr<base::MouseCursor> mouse_cursor)
{
    if (!mouse_cursor)
        return;

    // Used when the window has no screen; otherwise the screen's logical DPI replaces it.
    QPoint screen_dpi(kDefaultDpi, kDefaultDpi);
    if (QScreen* current_screen = screen())
    {
        screen_dpi = QPoint(static_cast<int>(current_screen->logicalDotsPerInchX()),
                            static_cast<int>(current_screen->logicalDotsPerInchY()));
    }

    const int width = mouse_cursor->width();
    const int height = mouse_cursor->height();
    // The QImage below reads width * height * 4 bytes without a check of its own, so a 32x32
    // cursor needs at least 4096. The cast to size_t keeps the product from overflowing an int.
    if (width < 1 || height < 1 ||
        mouse_cursor->constImage().size() < static_cast<size_t>(width) * height * 4)
    {
        return;
    }

    // The image wraps the cursor's bytes; the pixmap below makes its own copy.
    QImage image(mouse_cursor->constImage().data(), width, height, width * 4,
                 QImage::Format_ARGB32);
    const QPoint hotspot(mouse_cursor->hotSpot().x(), mouse_cursor->hotSpot().y());
    const QPoint cursor_dpi(mouse_cursor->constDpi().x(), mouse_cursor->constDpi().y());

    // At equal DPI the shape is used as it is, which avoids the blur of smooth scaling.
    if (cursor_dpi == screen_dpi)
    {
        desktop_->setCursorShape(QPixmap::fromImage(image), hotspot);
        return;
    }

    // The hotspot is scaled along with the picture, so that the click point stays on the same spot
    // of the drawing.
    DesktopGeometry::CursorScale scaled =
        DesktopGeometry::scaleCursor(image.size(), hotspot, cursor_dpi, screen_dpi);
    desktop_->setCursorShape(
        QPixmap::fromImage(image.scaled(scaled.size, Qt::KeepAspectRatio, Qt::SmoothTransformation)),
        scaled.hotspot);
}

void QtDesktopWindow::onRecordingError(const std::string& error_text)
{
    LOG(WARNING) << "Recording stopped: " << error_text;
    // The panel is switched back first, so it does not go on showing a recording that has stopped.
    if (panel_->isRecording())
        panel_->startRecording(false);

    QMessageBox* box = new QMessageBox(QMessageBox::Warning, tr("Warning"),
                                       QString::fromStdString(error_text), QMessageBox::Ok, this);
    // Plain text keeps Qt from reading markup into the error message. The box is opened with
    // show(), so the call returns at once and the session goes on behind it.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// Does three things with one event, whose position is in desktop widget coordinates: starts or
// stops scrolling near the edges, sends the position to the host in the host's coordinates, and
// lets an unpinned panel fold away.
void QtDesktopWindow::onMouseEvent(const proto::MouseEvent& event)
{
    const QPoint pos(event.x(), event.y());

    // A desktop fitted to the window has nothing to scroll, so that scale takes the branch that
    // stops the timer.
    if (panel_->autoScrolling() && panel_->scale() != DesktopGeometry::kFitWindow)
    {
        const QPoint cursor = desktop_->mapTo(scroll_area_, pos);

        // The scroll bars cover part of the area: 800 pixels with a vertical bar of 16 leave 784
        // visible, and the edge is measured from there.
        QSize visible = scroll_area_->size();
        if (scroll_area_->verticalScrollBar()->isVisible())
            visible.rwidth() -= scroll_area_->verticalScrollBar()->width();
        if (scroll_area_->horizontalScrollBar()->isVisible())
            visible.rheight() -= scroll_area_->horizontalScrollBar()->height();

        scroll_delta_ = DesktopGeometry::autoScrollDelta(cursor, visible, desktop_->size());
        if (!scroll_delta_.isNull())
        {
            // A running timer is not started again: that would reset its interval with each mouse
            // move and hold the scrolling back. The new delta is picked up at the next tick.
            if (!scroll_timer_->isActive())
                scroll_timer_->start(kScrollTickMs);
        }
        else if (scroll_timer_->isActive())
        {
            scroll_timer_->stop();
        }
    }
    else if (scroll_timer_->isActive())
    {
        scroll_timer_->stop();
    }

    if (std::shared_ptr<FrameQImage> frame = desktop_->desktopFrame())
    {
        std::optional<QPoint> remote = DesktopGeometry::toRemote(
            pos, desktop_->size(), QSize(frame->size().width(), frame->size().height()));
        // A position that has no counterpart on the host's screen is not sent at all.
        if (remote && desktop_control_proxy_)
        {
            proto::MouseEvent out;
            out.set_mask(event.mask());
            out.set_x(remote->x());
            out.set_y(remote->y());
            desktop_control_proxy_->onMouseEvent(out);
        }
    }

    if (panel_->toolBar()->isVisible() && !panel_->isPinned() &&
        !QRect(0, 0, panel_->width(), panel_->height()).contains(pos))
    {
        // postEvent() takes ownership of the event and delivers it later, after this handler has
        // returned.
        QCoreApplication::postEvent(panel_, new QEvent(QEvent::Leave));
    }
}

void QtDesktopWindow::onKeyEvent(const proto::KeyEvent& event)
{
    if (desktop_control_proxy_)
        desktop_control_proxy_->onKeyEvent(event);
}

void QtDesktopWindow::changeSettings()
{
    DesktopConfigDialog* dialog = new DesktopConfigDialog(session_type_, desktop_config_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &DesktopConfigDialog::configChanged, this, &QtDesktopWindow::onConfigChanged);
    dialog->show();
    dialog->activateWindow();
}

// Stores the new configuration, sends it to the host and applies the parts the desktop widget
// handles itself. The encoding is corrected before sending, so the stored copy and the one the
// host receives are the same.
void QtDesktopWindow::onConfigChanged(const proto::DesktopConfig& config)
{
    desktop_config_ = config;

    // The dialog has no choice of encoding: a configuration the host cannot serve would only
    // bring the same question back. Take the first encoding it offers instead.
    if (video_encodings_ && !(video_encodings_ & desktop_config_.video_encoding()))
    {
        // The order is the preference: a host that offers VP9 and ZSTD gets VP9.
        for (proto::VideoEncoding encoding :
             { proto::VIDEO_ENCODING_VP8, proto::VIDEO_ENCODING_VP9, proto::VIDEO_ENCODING_ZSTD })
        {
            if (video_encodings_ & encoding)
            {
                LOG(INFO) << "Video encoding changed to one the host offers: " << encoding;
                desktop_config_.set_video_encoding(encoding);
                break;
            }
        }
    }
    if (desktop_control_proxy_)
        desktop_control_proxy_->setDesktopConfig(desktop_config_);

    desktop_->enableRemoteCursorPosition(desktop_config_.flags() &
                                         proto::DesktopConfig::CURSOR_POSITION);
    // The empty pixmap drops the last shape received; with shapes switched off, no new one would
    // come to replace it.
    if (!(desktop_config_.flags() & proto::DesktopConfig::ENABLE_CURSOR_SHAPE))
        desktop_->setCursorShape(QPixmap(), QPoint(0, 0));
}

void QtDesktopWindow::autosizeWindow()
{
    if (screen_size_.width() < 1 || screen_size_.height() < 1)
        return;

    QScreen* current_screen = screen();
    if (!current_screen)
        return;

    const QRect available = current_screen->availableGeometry();
    // The size of the frame and title bar around the client area, which the screen must also have
    // room for.
    const QSize decoration = frameGeometry().size() - geometry().size();
    const QSize needed = screen_size_ + decoration;

    // Both sides must be strictly smaller. With 2x30 of decoration a 1280x720 screen needs
    // 1282x750 and fits into 1920x1040; a 1920x1080 one does not, and the window is maximized.
    if (needed.width() < available.width() && needed.height() < available.height())
    {
        const int scale = panel_->scale();
        QSize size = screen_size_;
        if (scale != DesktopGeometry::kFitWindow)
        {
            // At a scale of 50, a 1280x720 screen gives a window of 640x360.
            size = QSize(static_cast<int>(screen_size_.width() * scale / 100.0),
                         static_cast<int>(screen_size_.height() * scale / 100.0));
        }

        showNormal();
        resize(size);
        move(available.left() + available.width() / 2 - needed.width() / 2,
             available.top() + available.height() / 2 - needed.height() / 2);
    }
    else
    {
        showMaximized();
    }
}

void QtDesktopWindow::takeScreenshot()
{
    QString selected_filter;
    const QString file_path = QFileDialog::getSaveFileName(
        this, tr("Save File"), QString(), tr("PNG Image (*.png);;BMP Image (*.bmp)"),
        &selected_filter);

    // Taken after the dialog has closed, so the picture saved is the one current at that moment
    // and not when the button was pressed.
    std::shared_ptr<FrameQImage> frame = desktop_->desktopFrame();
    if (file_path.isEmpty() || selected_filter.isEmpty() || !frame)
        return;

    const char* format = nullptr;
    // The format follows the chosen filter and not the extension typed. The patterns are searched
    // for, as the words around them may be translated.
    if (selected_filter.contains(QLatin1String("*.png")))
        format = "PNG";
    else if (selected_filter.contains(QLatin1String("*.bmp")))
        format = "BMP";
    else
        return;

    bool saved;
    {
        // The lock is held for the whole save, so that no one else who takes it can change the
        // picture halfway; it is released before the warning box, which blocks.
        std::unique_lock<std::mutex> lock = frame->lock();
        saved = frame->image().save(file_path, format);
    }

    if (!saved)
        QMessageBox::warning(this, tr("Warning"), tr("Could not save image"), QMessageBox::Ok);
}

// Sizes the desktop widget for the panel's scale and the window's present size, then puts off
// telling the host. Each call restarts the timer, so dragging the window's edge leads to one
// message after the last change and not to one for each step.
void QtDesktopWindow::scaleDesktop()
{
    if (screen_size_.width() < 1 || screen_size_.height() < 1)
    {
        LOG(INFO) << "No screen size";
        return;
    }

    desktop_->resize(DesktopGeometry::desktopSize(screen_size_, size(), panel_->scale()));

    if (resize_timer_->isActive())
        resize_timer_->stop();
    LOG(INFO) << "Starting resize timer";
    resize_timer_->start(kResizeDelayMs);
}

void QtDesktopWindow::onResizeTimer()
{
    QSize desktop_size = desktop_->size();
    if (QScreen* current_screen = screen())
    {
        // Widget sizes are in logical pixels and the host is told physical ones: 1000x600 at a
        // ratio of 1.5 becomes 1500x900.
        const qreal ratio = current_screen->devicePixelRatio();
        desktop_size = QSize(qRound(desktop_size.width() * ratio),
                             qRound(desktop_size.height() * ratio));
    }

    LOG(INFO) << "Resize timer: " << desktop_size.width() << "x" << desktop_size.height();
    if (desktop_control_proxy_)
        desktop_control_proxy_->setPreferredSize(desktop_size.width(), desktop_size.height());
    // The timer is a repeating one; without this the same size would be sent again at each
    // interval.
    resize_timer_->stop();
}

// Runs at each tick while the cursor rests near an edge, with the delta that onMouseEvent() stored
// last. Scrolling thus goes on without further mouse moves.
void QtDesktopWindow::onScrollTimer()
{
    auto scroll = [](QScrollBar* bar, int delta)
    {
        if (delta)
            bar->setValue(std::clamp(bar->value() + delta, bar->minimum(), bar->maximum()));
    };
    scroll(scroll_area_->horizontalScrollBar(), scroll_delta_.x());
    scroll(scroll_area_->verticalScrollBar(), scroll_delta_.y());
}

void QtDesktopWindow::onPasteKeystrokes()
{
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard)
    {
        LOG(WARNING) << "QApplication::clipboard failed";
        return;
    }

    const QString text = clipboard->text();
    if (text.isEmpty())
    {
        LOG(INFO) << "Empty clipboard";
        return;
    }

    proto::TextEvent event;
    // The whole text travels in a single event as UTF-8; it is not split into key presses here.
    event.set_text(text.toStdString());
    if (desktop_control_proxy_)
        desktop_control_proxy_->onTextEvent(event);
}

void QtDesktopWindow::onShowHidePanel()
{
    // panel_pos_x_ is a percentage of the window's width. At 50 in a window of 1000 the centre is
    // 500, and a panel with a hint of 300 ends at x = 350. Start and end share this centre, so the
    // panel grows or shrinks evenly to both sides.
    const int center = panel_pos_x_ * width() / 100;
    const QSize hint = panel_->sizeHint();

    QPropertyAnimation* animation = new QPropertyAnimation(panel_, "geometry", panel_);
    animation->setDuration(kPanelAnimationMs);
    animation->setStartValue(QRect(center - panel_->width() / 2, 0, panel_->width(), panel_->height()));
    animation->setEndValue(QRect(center - hint.width() / 2, 0, hint.width(), hint.height()));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

std::unique_ptr<Client> QtDesktopWindow::createClient()
{
    // The client gets the configuration and the window proxy before it is handed back, so both are
    // in place when the caller starts it.
    auto client = std::make_unique<ClientDesktop>(application()->ioTaskRunner());
    client->setDesktopConfig(desktop_config_);
    client->setDesktopWindow(desktop_window_proxy_);
    return client;
}

void QtDesktopWindow::closeEvent(QCloseEvent* event)
{
    // The report window has no parent, so Qt would not close it along with this one, and its
    // requests would lead nowhere.
    if (system_info_)
        system_info_->close();
    SessionWindow::closeEvent(event);
}

void QtDesktopWindow::resizeEvent(QResizeEvent* event)
{
    placePanel();
    // Changes only the desktop widget inside the scroll area, not the window, so it does not bring
    // on another resize of the window.
    scaleDesktop();
    SessionWindow::resizeEvent(event);
}

void QtDesktopWindow::leaveEvent(QEvent* event)
{
    // Outside the window no mouse moves arrive to stop the timer, and the desktop would go on
    // scrolling.
    if (scroll_timer_->isActive())
        scroll_timer_->stop();
    SessionWindow::leaveEvent(event);
}

void QtDesktopWindow::focusOutEvent(QFocusEvent* event)
{
    // After the focus is lost, the releases go to another window. Without this the host would keep
    // the keys and buttons held down.
    desktop_->releaseMouseButtons();
    desktop_->releaseKeys();
    SessionWindow::focusOutEvent(event);
}

void QtDesktopWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange && isMinimized())
    {
        desktop_->releaseMouseButtons();
        desktop_->releaseKeys();
    }
    SessionWindow::changeEvent(event);
}

// Handles what the watched widgets must not deal with themselves. Returning true ends the event
// here; false lets the widget have it as usual.
bool QtDesktopWindow::eventFilter(QObject* object, QEvent* event)
{
    if (object == desktop_)
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        {
            QKeyEvent* key_event = static_cast<QKeyEvent*>(event);
            // Qt would use Tab to move the focus to the next widget. It is sent to the host as a
            // key instead, and its release is caught too, so the pair stays complete.
            if (key_event->key() == Qt::Key_Tab)
            {
                desktop_->doKeyEvent(key_event);
                return true;
            }
        }
        return false;
    }

    if (object == scroll_area_->viewport())
    {
        if (event->type() == QEvent::Wheel)
        {
            QWheelEvent* wheel = static_cast<QWheelEvent*>(event);
            // The event belongs to the viewport, while the desktop may be scrolled or centred
            // within it, so the position is converted by way of global coordinates. Swallowing the
            // event keeps the scroll area from scrolling as well.
            const QPoint pos = desktop_->mapFromGlobal(wheel->globalPosition().toPoint());
            desktop_->doMouseEvent(QEvent::Wheel, wheel->buttons(), pos, wheel->angleDelta());
            return true;
        }
        return false;
    }

    if (object == panel_)
    {
        switch (event->type())
        {
            case QEvent::Resize:
                placePanel();
                return false;

            case QEvent::Leave:
                // Gives the keyboard back to the remote desktop as soon as the mouse leaves the
                // panel.
                desktop_->setFocus();
                return false;

            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
            {
                if (!panel_->toolBar()->isVisible())
                    return false;

                QMouseEvent* mouse = static_cast<QMouseEvent*>(event);
                // The right button drags the panel along the top edge, which leaves the left one
                // to the tool bar's buttons.
                if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton)
                {
                    panel_drag_start_ = mouse->localPos().toPoint();
                    panel_dragging_ = true;
                    return true;
                }
                if (event->type() == QEvent::MouseButtonRelease &&
                    mouse->button() == Qt::RightButton)
                {
                    panel_dragging_ = false;
                    return true;
                }
                if (event->type() == QEvent::MouseMove && (mouse->buttons() & Qt::RightButton) &&
                    panel_dragging_)
                {
                    // Positions are relative to the panel, which moves along. Grabbed at 20 with
                    // the panel at x = 300, a mouse at 50 moves it to 330.
                    int x = panel_->x() + (mouse->localPos().toPoint().x() - panel_drag_start_.x());
                    // The inner max keeps the upper bound from going below zero when the panel is
                    // wider than the window, since std::clamp needs ordered bounds.
                    x = std::clamp(x, 0, std::max(0, width() - panel_->width()));
                    // Kept as a percentage, so that the panel holds its relative place when the
                    // window is resized.
                    panel_pos_x_ = DesktopGeometry::panelPosPercent(x, width(), panel_->width());
                    panel_->move(x, 0);
                    return true;
                }
                return false;
            }

            default:
                return false;
        }
    }

    return SessionWindow::eventFilter(object, event);
}

void QtDesktopWindow::placePanel()
{
    panel_->move(DesktopGeometry::panelX(panel_pos_x_, width(), panel_->width()), 0);
}

void QtDesktopWindow::onRecordingStateChanged(bool enable)
{
    std::filesystem::path path;
    // The path is read from the settings at each start, so a changed folder takes effect with the
    // next recording. When recording stops, the path stays empty.
    if (enable)
        path = ClientSettings().recordingPath().toStdString();

    if (desktop_control_proxy_)
        desktop_control_proxy_->setVideoRecording(enable, path);
}

void QtDesktopWindow::onSwitchToFullscreen(bool fullscreen)
{
    if (fullscreen)
    {
        // Remembered before the switch, because leaving full screen has to bring back either the
        // maximized or the normal window.
        is_maximized_ = isMaximized();
        showFullScreen();
        activateWindow();
    }
    else if (is_maximized_)
    {
        showMaximized();
    }
    else
    {
        showNormal();
    }
}

void QtDesktopWindow::onStartSystemInfo()
{
    // The report runs inside this session: its requests and answers travel with the desktop.
    if (!system_info_)
    {
        system_info_ = new QtSystemInfoWindow();
        system_info_->setAttribute(Qt::WA_DeleteOnClose);
        connect(system_info_, &QtSystemInfoWindow::systemInfoRequired,
                this, &QtDesktopWindow::onSystemInfoRequest);
    }

    // Called for an existing window too, so pressing the button again does not open a second one.
    system_info_->start(nullptr);
}

void QtDesktopWindow::onStartSession(proto::SessionType session_type)
{
    // Empty until this session has connected; before that there are no proven credentials to
    // reuse.
    if (!session_config_)
        return;

    // A copy, so that changing the session type does not touch the stored configuration, which
    // later sessions start from as well.
    Config config = *session_config_;
    config.session_type = session_type;

    SessionWindow* window = nullptr;
    switch (session_type)
    {
        case proto::SESSION_TYPE_FILE_TRANSFER:
            window = new QtFileManagerWindow();
            break;
        case proto::SESSION_TYPE_TEXT_CHAT:
            window = new QtTextChatWindow();
            break;
        default:
            return;
    }

    window->setAttribute(Qt::WA_DeleteOnClose);
    // The window has no parent to free it. If the connection cannot be started, close() deletes it
    // by way of the attribute set above.
    if (!window->connectToHost(config))
        window->close();
}

} // namespace client
