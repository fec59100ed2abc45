#ifndef COMMON_UI_CURRENT_VERSION_H
#define COMMON_UI_CURRENT_VERSION_H

#include "base/version.h"

namespace common {

// The version of this release, as the update check and the About dialog show it.
inline base::Version currentVersion()
{
    return base::Version(2, 10, 0, 0);
}

} // namespace common

#endif // COMMON_UI_CURRENT_VERSION_H
