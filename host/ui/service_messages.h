#ifndef HOST_UI_SERVICE_MESSAGES_H
#define HOST_UI_SERVICE_MESSAGES_H

// The messages between the service and the user interface. Included through this header only:
// the form compiler's scanner takes any include named "ui_*.h" for a form of its own.
#include "proto/ui_internal.pb.h"

#endif // HOST_UI_SERVICE_MESSAGES_H
