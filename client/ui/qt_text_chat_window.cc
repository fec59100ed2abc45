/*
 * Shows a text chat in a window and moves messages and typing status between the chat widget and
 * the session. Outgoing items arrive as widget signals, are wrapped in a TextChat and go to the
 * control proxy, which exists only after start(). Incoming ones come through the window proxy to
 * onTextChatMessage(), which passes them to the widget.
 */
#include "client/ui/qt_text_chat_window.h"

#include "base/logging.h"
#include "client/client_text_chat.h"
#include "client/text_chat_control_proxy.h"
#include "client/text_chat_window_proxy.h"
#include "common/ui/text_chat_widget.h"
#include "qt_base/application.h"
#include "qt_base/qt_task_runner.h"

#include <QAction>
#include <QApplication>
#include <QVBoxLayout>

namespace client {

namespace {

// The cast is unchecked and needs the running application to be a qt_base::Application.
qt_base::Application* application()
{
    return static_cast<qt_base::Application*>(QApplication::instance());
}

} // namespace

QtTextChatWindow::QtTextChatWindow(QWidget* parent)
    : SessionWindow(parent),
      text_chat_window_proxy_(
          std::make_shared<TextChatWindowProxy>(application()->uiTaskRunner(), this))
{
    LOG(INFO) << "Ctor";

    setObjectName(QStringLiteral("TextChatWindow"));
    resize(450, 500);
    setWindowTitle(tr("Text Chat"));

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    layout->setContentsMargins(0, 0, 0, 0);

    text_chat_widget_ = new common::TextChatWidget(this);
    text_chat_widget_->setObjectName(QStringLiteral("text_chat_widget"));
    layout->addWidget(text_chat_widget_);

    // Connected before start() has supplied a control proxy, so both handlers have to cope with
    // its absence.
    connect(text_chat_widget_, &common::TextChatWidget::sendMessage,
            this, &QtTextChatWindow::onSendMessage);
    connect(text_chat_widget_, &common::TextChatWidget::sendStatus,
            this, &QtTextChatWindow::onSendStatus);
}

// The client shares the window proxy and may outlive this window, so the proxy's raw pointer back
// must be cut here.
QtTextChatWindow::~QtTextChatWindow()
{
    LOG(INFO) << "Dtor";
    text_chat_window_proxy_->dettach();
}

void QtTextChatWindow::start(std::shared_ptr<TextChatControlProxy> text_chat_control_proxy)
{
    text_chat_control_proxy_ = std::move(text_chat_control_proxy);
    show();
    activateWindow();
}

// One TextChat is handled as either a message or a status, and the message is checked first.
void QtTextChatWindow::onTextChatMessage(const proto::TextChat& text_chat)
{
    if (text_chat.has_chat_message())
    {
        text_chat_widget_->readMessage(text_chat.chat_message());
        // Comes to the front only when no window of this application is active, so a message does
        // not take the focus from another of its windows.
        if (!QApplication::activeWindow())
            activateWindow();
    }
    else if (text_chat.has_chat_status())
    {
        text_chat_widget_->readStatus(text_chat.chat_status());
    }
    else
    {
        LOG(WARNING) << "Unhandled text chat message";
    }
}

// Hands the client a share of the window proxy, through which it later reaches this window.
std::unique_ptr<Client> QtTextChatWindow::createClient()
{
    auto client = std::make_unique<ClientTextChat>(application()->ioTaskRunner());
    client->setTextChatWindow(text_chat_window_proxy_);
    return client;
}

// A message sent before start() is logged and dropped, not queued.
void QtTextChatWindow::onSendMessage(const proto::TextChatMessage& message)
{
    if (!text_chat_control_proxy_)
    {
        LOG(WARNING) << "Invalid text chat proxy";
        return;
    }

    proto::TextChat text_chat;
    text_chat.mutable_chat_message()->CopyFrom(message);
    text_chat_control_proxy_->onTextChatMessage(text_chat);
}

void QtTextChatWindow::onSendStatus(const proto::TextChatStatus& status)
{
    if (!text_chat_control_proxy_)
    {
        LOG(WARNING) << "Invalid text chat proxy";
        return;
    }

    proto::TextChat text_chat;
    // Filling only the status field is what lets onTextChatMessage() tell a status from a message
    // on the receiving side.
    text_chat.mutable_chat_status()->CopyFrom(status);
    text_chat_control_proxy_->onTextChatMessage(text_chat);
}

} // namespace client
