#ifndef CLIENT_UI_HOST_CLIENT_UI_HOST_RESOURCES_H
#define CLIENT_UI_HOST_CLIENT_UI_HOST_RESOURCES_H

namespace client {

// Registers the main window's pictures and the program's style sheet; safe to call again.
void initClientUiHostResources();

} // namespace client

#endif // CLIENT_UI_HOST_CLIENT_UI_HOST_RESOURCES_H
