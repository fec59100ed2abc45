#ifndef COMMON_UI_TEXT_CHAT_WIDGET_H
#define COMMON_UI_TEXT_CHAT_WIDGET_H

#include "proto/text_chat.pb.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

namespace Ui {
class TextChatWidget;
} // namespace Ui

namespace common {

// One text conversation: the list of messages and status lines, an edit line with a send
// button, a tools menu (save, clear) and a line that shows for a moment who is typing. It sends
// nothing itself: the owner carries sendMessage()/sendStatus() to the peer and feeds what the
// peer sends to readMessage()/readStatus(), all on the user-interface thread (direct
// connections). Text from the peer is always shown as plain text.
class TextChatWidget final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxMessageLength = 2048;

    explicit TextChatWidget(QWidget* parent = nullptr);
    ~TextChatWidget() final;

    void readMessage(const proto::TextChatMessage& message);
    void readStatus(const proto::TextChatStatus& status);

    // The name put into every message and status sent (the computer's host name).
    const std::string& displayName() const { return display_name_; }

signals:
    void sendMessage(const proto::TextChatMessage& message);
    void sendStatus(const proto::TextChatStatus& status);
    void textChatClosed();

protected:
    bool eventFilter(QObject* object, QEvent* event) final;
    void resizeEvent(QResizeEvent* event) final;
    void closeEvent(QCloseEvent* event) final;

private:
    void onSendMessage();
    void addOutgoingMessage(uint64_t timestamp, const QString& message);
    void addStatusMessage(const QString& message);
    void showToolsMenu();
    void onSaveChat();
    void updateLayout();
    void appendEntry(QWidget* entry);

    std::unique_ptr<Ui::TextChatWidget> ui;
    std::string display_name_;
    QTimer status_clear_timer_;

    Q_DISABLE_COPY(TextChatWidget)
};

} // namespace common

#endif // COMMON_UI_TEXT_CHAT_WIDGET_H
