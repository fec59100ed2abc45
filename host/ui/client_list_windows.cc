/*
 * Keeps the notifier and the text chat window in step with the client list of a user session. Each
 * new list goes through updateClientListWindows(), which creates missing windows, passes the list
 * on and closes the chat once no chat client is left. User actions travel the other way, from
 * window signals to the agent proxy or to kill_session. The windows delete themselves on close,
 * and the caller's QPointers then turn null, which is how the next list finds out that a window
 * must be created again.
 */
#include "host/ui/client_list_windows.h"

#include "base/logging.h"
#include "common/ui/text_chat_widget.h"
#include "host/ui/notifier_window.h"
#include "host/ui/user_session_agent_proxy.h"

#include <QApplication>

namespace host {

namespace {

// The lambdas copy the std::function objects, since the reference parameters end with this call.
// agent_proxy is asked anew on each signal, and a null result drops the action.
void createNotifier(QObject* owner, ProgramVariant variant, QPointer<NotifierWindow>* notifier,
                    const std::function<UserSessionAgentProxy*()>& agent_proxy,
                    const std::function<void(uint32_t)>& kill_session)
{
    LOG(INFO) << "Create NotifierWindow";
    NotifierWindow* window = new NotifierWindow(variant);
    *notifier = window;

    QObject::connect(window, &NotifierWindow::killSession, owner, [kill_session](uint32_t id) {
        kill_session(id);
    });
    QObject::connect(window, &NotifierWindow::voiceChat, owner, [agent_proxy](bool enable) {
        if (UserSessionAgentProxy* proxy = agent_proxy())
            proxy->setVoiceChat(enable);
    });
    QObject::connect(window, &NotifierWindow::lockMouse, owner, [agent_proxy](bool enable) {
        if (UserSessionAgentProxy* proxy = agent_proxy())
            proxy->setMouseLock(enable);
    });
    QObject::connect(window, &NotifierWindow::lockKeyboard, owner, [agent_proxy](bool enable) {
        if (UserSessionAgentProxy* proxy = agent_proxy())
            proxy->setKeyboardLock(enable);
    });
    QObject::connect(window, &NotifierWindow::pause, owner, [agent_proxy](bool enable) {
        if (UserSessionAgentProxy* proxy = agent_proxy())
            proxy->setPause(enable);
    });

    // The window has no parent, so closing it is what frees it; the QPointer set above is then
    // cleared by Qt.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->activateWindow();
}

void createTextChatWidget(QObject* owner, QPointer<NotifierWindow>* notifier,
                          QPointer<common::TextChatWidget>* text_chat_widget,
                          const std::function<UserSessionAgentProxy*()>& agent_proxy,
                          const std::function<void(uint32_t)>& kill_session)
{
    LOG(INFO) << "Create text chat widget";
    common::TextChatWidget* widget = new common::TextChatWidget();
    *text_chat_widget = widget;

    // Outgoing messages and statuses share one proto::TextChat envelope, with just the matching
    // field filled.
    QObject::connect(widget, &common::TextChatWidget::sendMessage, owner,
                     [agent_proxy](const proto::TextChatMessage& message) {
        UserSessionAgentProxy* proxy = agent_proxy();
        if (!proxy)
            return;
        proto::TextChat text_chat;
        text_chat.mutable_chat_message()->CopyFrom(message);
        proxy->sendTextChat(text_chat);
    });
    QObject::connect(widget, &common::TextChatWidget::sendStatus, owner,
                     [agent_proxy](const proto::TextChatStatus& status) {
        UserSessionAgentProxy* proxy = agent_proxy();
        if (!proxy)
            return;
        proto::TextChat text_chat;
        text_chat.mutable_chat_status()->CopyFrom(status);
        proxy->sendTextChat(text_chat);
    });
    // |notifier| points into the owner, which outlives this connection.
    QObject::connect(widget, &common::TextChatWidget::textChatClosed, owner,
                     [notifier, kill_session]() {
        // Read at closing time through the pointer, so a notifier created after this widget is
        // used too; without one no session is ended.
        if (!*notifier)
            return;
        for (uint32_t id : (*notifier)->textChatSessionIds())
            kill_session(id);
    });

    widget->setAttribute(Qt::WA_DeleteOnClose);
    widget->show();
    widget->activateWindow();
}

} // namespace

void updateClientListWindows(QObject* owner, ProgramVariant variant,
                             const UserSessionAgent::ClientList& clients,
                             QPointer<NotifierWindow>* notifier,
                             QPointer<common::TextChatWidget>* text_chat_widget,
                             const std::function<UserSessionAgentProxy*()>& agent_proxy,
                             const std::function<void(uint32_t)>& kill_session)
{
    // After this branch *notifier is set, so the list can be passed on without a further check.
    if (*notifier)
        LOG(INFO) << "NotifierWindow already exists";
    else
        createNotifier(owner, variant, notifier, agent_proxy, kill_session);

    (*notifier)->onClientListChanged(clients);

    // Two chat clients share one widget: when one leaves, the count drops to 1 and the window
    // stays; at 0 it closes.
    int text_chat_clients = 0;
    for (const UserSessionAgent::Client& client : clients)
    {
        if (client.session_type == proto::SESSION_TYPE_TEXT_CHAT)
            ++text_chat_clients;
    }

    if (text_chat_clients == 0)
    {
        LOG(INFO) << "No text chat clients";
        if (*text_chat_widget)
        {
            LOG(INFO) << "Close text chat window";
            (*text_chat_widget)->close();
        }
        return;
    }

    LOG(INFO) << "Text chat clients: " << text_chat_clients;
    if (*text_chat_widget)
    {
        LOG(INFO) << "Text chat widget already exists";
        return;
    }

    createTextChatWidget(owner, notifier, text_chat_widget, agent_proxy, kill_session);
}

void showIncomingTextChat(common::TextChatWidget* text_chat_widget,
                          const proto::TextChat& text_chat)
{
    if (text_chat.has_chat_message())
    {
        if (!text_chat_widget)
            return;
        text_chat_widget->readMessage(text_chat.chat_message());
        // Comes forward only when no window of this application is active, so an incoming message
        // does not take focus from a window in use here.
        if (!QApplication::activeWindow())
            text_chat_widget->activateWindow();
    }
    else if (text_chat.has_chat_status())
    {
        if (text_chat_widget)
            text_chat_widget->readStatus(text_chat.chat_status());
    }
    else
    {
        LOG(WARNING) << "Unhandled text chat message";
    }
}

void closeNotifierWindow(NotifierWindow* notifier)
{
    if (notifier)
    {
        LOG(INFO) << "Close notifier window";
        notifier->closeNotifier();
    }
}

void stopClientsThen(QObject* owner, NotifierWindow* notifier, const std::function<void()>& done)
{
    if (notifier)
    {
        LOG(INFO) << "Has notifier. Application will be terminated after disconnecting all clients";
        // Connected before onStop(), so a finished signal sent from within that call is not
        // missed. If owner goes first, done is never run.
        QObject::connect(notifier, &NotifierWindow::finished, owner, [done]() { done(); });
        notifier->onStop();
    }
    else
    {
        LOG(INFO) << "No notifier";
        // Runs before this function returns, so the caller must be ready for done at once.
        done();
    }
}

} // namespace host
