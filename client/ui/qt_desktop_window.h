/*
 * Declares the Qt window that stands between one remote desktop session and the local user. The
 * session side calls the DesktopWindow overrides to deliver capabilities, screen lists, cursors
 * and frames, while Qt events and the public slots bring in what the user does. showWindow()
 * supplies the control proxy and the peer version, which the class keeps as members for later
 * calls. Resizing and scrolling each have a timer and saved state, so their work can be spread
 * over time instead of done inside the event.
 */
#ifndef CLIENT_UI_QT_DESKTOP_WINDOW_H
#define CLIENT_UI_QT_DESKTOP_WINDOW_H

#include "base/version.h"
#include "client/config.h"
#include "client/desktop_window.h"
#include "client/system_info_control.h"
#include "client/ui/session_window.h"
#include "proto/desktop_session.pb.h"

#include <QPointer>

#include <memory>
#include <optional>

class QHBoxLayout;
class QScrollArea;
class QTimer;

namespace client {

class DesktopControlProxy;
class DesktopPanel;
class DesktopWidget;
class DesktopWindowProxy;
class QtSystemInfoWindow;
class StatisticsDialog;

// The window of a desktop manage or view session: the remote screen in a scroll area with the
// floating panel over it; local input goes to the host, the panel's commands to the session.
class QtDesktopWindow final
    : public SessionWindow,
      public DesktopWindow,
      public SystemInfoControl
{
    Q_OBJECT

public:
    // Public because the unit test builds its wait on it: three delays, 1500 ms, must pass without
    // a second size report after a burst of resizes.
    static constexpr int kResizeDelayMs = 500;
    static constexpr int kScrollTickMs = 15;

    QtDesktopWindow(proto::SessionType session_type, const proto::DesktopConfig& desktop_config,
                    QWidget* parent = nullptr);
    ~QtDesktopWindow() final;

    // DesktopWindow implementation.
    void showWindow(std::shared_ptr<DesktopControlProxy> desktop_control_proxy,
                    const base::Version& peer_version) final;
    void configRequired() final;
    void setCapabilities(const std::string& extensions, uint32_t video_encodings) final;
    void setScreenList(const proto::ScreenList& screen_list) final;
    void setCursorPosition(const proto::CursorPosition& cursor_position) final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    void setMetrics(const Metrics& metrics) final;
    std::unique_ptr<FrameFactory> frameFactory() final;
    void setFrame(const base::Size& screen_size, std::shared_ptr<base::Frame> frame) final;
    void drawFrame() final;
    void setMouseCursor(std::shared_ptr<base::MouseCursor> mouse_cursor) final;
    void onRecordingError(const std::string& error_text) final;

    // SystemInfoControl implementation.
    void onSystemInfoRequest(const proto::system_info::SystemInfoRequest& request) final;

    // The accessors hand out plain pointers for use while the window lives; callers must not
    // delete them.
    DesktopPanel* panel() const { return panel_; }
    DesktopWidget* desktopWidget() const { return desktop_; }
    QScrollArea* scrollArea() const { return scroll_area_; }
    // Defined outside the header because turning a QPointer into a T* needs the complete type, and
    // here both are only forward declared. Expect null when no such window exists.
    StatisticsDialog* statisticsDialog() const;
    QtSystemInfoWindow* systemInfoWindow() const;
    const proto::DesktopConfig& desktopConfig() const { return desktop_config_; }

public slots:
    void onMouseEvent(const proto::MouseEvent& event);
    void onKeyEvent(const proto::KeyEvent& event);
    void changeSettings();
    void onConfigChanged(const proto::DesktopConfig& config);
    void autosizeWindow();
    void takeScreenshot();
    void scaleDesktop();
    void onResizeTimer();
    void onScrollTimer();
    void onPasteKeystrokes();
    void onShowHidePanel();

protected:
    // SessionWindow implementation.
    std::unique_ptr<Client> createClient() final;

    void closeEvent(QCloseEvent* event) final;
    void resizeEvent(QResizeEvent* event) final;
    void leaveEvent(QEvent* event) final;
    void focusOutEvent(QFocusEvent* event) final;
    void changeEvent(QEvent* event) final;
    bool eventFilter(QObject* object, QEvent* event) final;

private:
    void placePanel();
    void onRecordingStateChanged(bool enable);
    void onSwitchToFullscreen(bool fullscreen);
    void onStartSession(proto::SessionType session_type);
    void onStartSystemInfo();

    const proto::SessionType session_type_;
    // The window's own copy, so it can differ from the configuration passed to the constructor
    // once the user has picked another encoding. desktopConfig() returns a reference to it, not a
    // snapshot.
    proto::DesktopConfig desktop_config_;
    std::shared_ptr<DesktopWindowProxy> desktop_window_proxy_;
    std::shared_ptr<DesktopControlProxy> desktop_control_proxy_;
    base::Version peer_version_;
    uint32_t video_encodings_ = 0;

    QHBoxLayout* layout_ = nullptr;
    QScrollArea* scroll_area_ = nullptr;
    DesktopPanel* panel_ = nullptr;
    DesktopWidget* desktop_ = nullptr;
    // QPointer resets itself to null when the widget is destroyed, so a dialog that goes away on
    // its own leaves no dangling pointer here.
    QPointer<QtSystemInfoWindow> system_info_;
    QPointer<StatisticsDialog> statistics_;

    QTimer* resize_timer_ = nullptr;
    // A negative QSize is invalid to Qt, which keeps "no size yet" apart from any real screen
    // size.
    QSize screen_size_{ -1, -1 };
    QTimer* scroll_timer_ = nullptr;
    QPoint scroll_delta_;
    bool is_maximized_ = false;
    QPoint panel_drag_start_;
    bool panel_dragging_ = false;
    int panel_pos_x_ = 50;
    // Empty is a state of its own, distinct from a default-constructed Config.
    std::optional<Config> session_config_;
};

} // namespace client

#endif // CLIENT_UI_QT_DESKTOP_WINDOW_H
