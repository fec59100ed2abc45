#include "common/ui/resources.h"

#include <QtGlobal>

// At global scope: the macro declares the initializer there.
static void initResources()
{
    Q_INIT_RESOURCE(common_ui);
    Q_INIT_RESOURCE(common_ui_translations);
}

namespace common {

void initCommonUiResources()
{
    static const bool initialized = []() {
        initResources();
        return true;
    }();
    (void)initialized;
}

} // namespace common
