#ifndef CLIENT_UI_HOST_CLIENT_UI_HOST_RESOURCES_H
#define CLIENT_UI_HOST_CLIENT_UI_HOST_RESOURCES_H

namespace client {

// Registers the main window's pictures, the program's style sheet and the client's translations
// (before the application object, which looks for translations when it is built); safe to call
// again.
void initClientUiHostResources();

} // namespace client

#endif // CLIENT_UI_HOST_CLIENT_UI_HOST_RESOURCES_H
