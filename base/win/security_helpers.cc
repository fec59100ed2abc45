#include "base/win/security_helpers.h"

#include <sys/stat.h>

namespace base::win {

bool initializeComSecurity()
{
    umask(077);
    return true;
}

} // namespace base::win
