#include "client/ui/sys_info_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares its function in the enclosing namespace: it must be the global one.
static void initResources()
{
    Q_INIT_RESOURCE(client_ui);
}

namespace client {

void initSysInfoResources()
{
    static const bool done = []()
    {
        initResources();
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace client
