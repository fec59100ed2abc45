#ifndef HOST_UI_CLIENT_LIST_WINDOWS_H
#define HOST_UI_CLIENT_LIST_WINDOWS_H

#include "host/ui/program_variant.h"
#include "host/ui/user_session_agent.h"

#include <QPointer>

#include <cstdint>
#include <functional>

class QObject;

namespace common {
class TextChatWidget;
} // namespace common

namespace host {

class NotifierWindow;
class UserSessionAgentProxy;

// The windows every user-session window keeps for connected clients: the notifier with their
// list and the host side of the text chat. Both session windows share this so they behave alike.
//
// Creates the notifier (of |variant|) on the first list (wired to the proxy |agent_proxy| returns at the time of
// each action, sessions ended through |kill_session|), hands it |clients|, and opens the text chat
// while a text chat client is connected, closing it when none is left. |owner| bounds the wiring.
void updateClientListWindows(QObject* owner, ProgramVariant variant,
                             const UserSessionAgent::ClientList& clients,
                             QPointer<NotifierWindow>* notifier,
                             QPointer<common::TextChatWidget>* text_chat_widget,
                             const std::function<UserSessionAgentProxy*()>& agent_proxy,
                             const std::function<void(uint32_t)>& kill_session);

// Shows a text chat message or status from a client in |text_chat_widget| (if open).
void showIncomingTextChat(common::TextChatWidget* text_chat_widget,
                          const proto::TextChat& text_chat);

// Closes |notifier| (if open) as the application quits.
void closeNotifierWindow(NotifierWindow* notifier);

// Ends the client sessions through |notifier| and calls |done| once they are over; at once
// without a notifier. |owner| bounds the wait.
void stopClientsThen(QObject* owner, NotifierWindow* notifier, const std::function<void()>& done);

} // namespace host

#endif // HOST_UI_CLIENT_LIST_WINDOWS_H
