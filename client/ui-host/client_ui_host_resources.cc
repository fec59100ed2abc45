#include "client/ui-host/client_ui_host_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares its function in the enclosing namespace: it must be the global one.
static void initResources()
{
    Q_INIT_RESOURCE(client_ui_host);
    Q_INIT_RESOURCE(client_translations);
}

namespace client {

void initClientUiHostResources()
{
    static const bool initialized = []() {
        initResources();
        return true;
    }();
    (void)initialized;
}

} // namespace client
