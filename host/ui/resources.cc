#include "host/ui/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside of any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(host_ui);
    Q_INIT_RESOURCE(host_ui_translations);
}

namespace host {

void initHostUiResources()
{
    static const bool initialized = []() {
        initResources();
        return true;
    }();
    (void)initialized;
}

} // namespace host
