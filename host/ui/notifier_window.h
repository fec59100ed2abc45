#ifndef HOST_UI_NOTIFIER_WINDOW_H
#define HOST_UI_NOTIFIER_WINDOW_H

#include "host/ui/program_variant.h"
#include "host/ui/user_session_agent.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <memory>
#include <vector>

namespace Ui {
class NotifierWindow;
} // namespace Ui

namespace host {

// The always-on-top panel in the bottom-right corner that lists the connected client sessions.
// It only emits signals; the main window passes them on to the service.
class NotifierWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit NotifierWindow(ProgramVariant variant = ProgramVariant::HOST, QWidget* parent = nullptr);
    ~NotifierWindow() final;

    // Ids of the listed text chat sessions, in row order.
    std::vector<uint32_t> textChatSessionIds() const;

signals:
    void killSession(uint32_t id);
    void voiceChat(bool enable);
    void textChat();
    void lockMouse(bool enable);
    void lockKeyboard(bool enable);
    void pause(bool enable);
    void finished();

public slots:
    void onClientListChanged(const host::UserSessionAgent::ClientList& clients);
    void onVoiceChat();
    void onTextChat();
    void onLockMouse();
    void onLockKeyboard();
    void onPause();
    void onStop();
    void retranslateUi();
    void closeNotifier();

private slots:
    void onShowHidePressed();
    void updateWindowPosition();

protected:
    bool eventFilter(QObject* object, QEvent* event) final;
    void moveEvent(QMoveEvent* event) final;
    void closeEvent(QCloseEvent* event) final;

private:
    void showNotifier();
    void hideNotifier();
    QRect currentAvailableRect();
    void applyMainProgramLook();

    std::unique_ptr<Ui::NotifierWindow> ui;

    bool should_be_closed_ = false;
    QPoint start_pos_;
    QRect window_rect_;

    bool voice_chat_ = false;
    bool mouse_locked_ = false;
    bool keyboard_locked_ = false;
    bool paused_ = false;

    Q_DISABLE_COPY(NotifierWindow)
};

} // namespace host

#endif // HOST_UI_NOTIFIER_WINDOW_H
