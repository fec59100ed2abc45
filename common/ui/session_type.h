#ifndef COMMON_UI_SESSION_TYPE_H
#define COMMON_UI_SESSION_TYPE_H

#include "proto/common.pb.h"

#include <QString>

namespace common {

// The translated display name of one session type; empty for 0 and for combinations.
QString sessionTypeToLocalizedString(proto::SessionType session_type);

} // namespace common

#endif // COMMON_UI_SESSION_TYPE_H
